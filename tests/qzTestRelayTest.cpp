// qzTestRelayTest.cpp - the records of a supervised run: every event, with
// its numbers, texts and record, comes out of the ring as it went in, a
// text too long for a record is cut, and bytes that are not a whole record
// are refused. Built with its own copy of qzTestRelay.cpp, which the
// library does not export.
#include <qzTestRelay.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The quotes keep a null apart from an empty text: null gives null, "" gives '', and the word
// itself gives 'null'. A relay that turned one into the other would therefore change the recorded
// line.
std::string Text(const char* aText)
{
    return aText != nullptr ? "'" + std::string(aText) + "'" : "null";
}

// Writes each event it gets as one line.
class Recorder : public qzTestUnitOutput
{
public:
    // Lines stand in order of arrival, so comparing two of these vectors checks the order of
    // events as well as their contents.
    std::vector<std::string> mLines;

    void Put(const std::string& aLine) { mLines.push_back(aLine); }
    // Flattens the record into one string while the call lasts, so no pointer into aUnit is kept
    // after the event returns.
    static std::string Unit(const qzTestUnitRecord* aUnit)
    {
        if (aUnit == nullptr)
            return "no unit";
        return std::to_string(aUnit->mSequence) + " " + std::to_string(aUnit->mEnclosingSequence) + " " +
            Text(aUnit->mUnitName) + " " + Text(aUnit->mDescription) + " " + Text(aUnit->mFileName) + " " +
            std::to_string(aUnit->mDepth) + " " + std::to_string(aUnit->mOwnTestCount) + " " +
            std::to_string(aUnit->mOwnErrorCount) + " " + std::to_string(aUnit->mTestCount) + " " +
            std::to_string(aUnit->mErrorCount) + " " + std::to_string(aUnit->mEnd) + " " + Text(aUnit->mEndReason);
    }

    void Start() override { Put("Start"); }
    void Summary(uint32 aTests, uint32 anErrors) override
    {
        Put("Summary " + std::to_string(aTests) + " " + std::to_string(anErrors));
    }
    void UnitSummary(qzTestUnitResult* aResult) override
    {
        // The flag mfSkipped is printed as 1 or 0, and mSkipReason follows it even when it is
        // null.
        Put("UnitSummary " + std::to_string(aResult->mDepth) + " " + std::to_string(aResult->mErrorCount) + " " +
            std::to_string(aResult->mTestCount) + " " + Text(aResult->mErrorLinesStr) + " " + Text(aResult->mStr) +
            " " + Text(aResult->mUnitName) + " " + Text(aResult->mFileName) + " " +
            std::to_string(aResult->mfSkipped) + " " + Text(aResult->mSkipReason));
    }
    void End() override { Put("End"); }
    void UnitStart(const char* aName, const char* aDescription) override
    {
        Put("UnitStart " + Text(aName) + " " + Text(aDescription));
    }
    void UnitEnd(const char* aName, uint32 aTests, uint32 anErrors) override
    {
        Put("UnitEnd " + Text(aName) + " " + std::to_string(aTests) + " " + std::to_string(anErrors));
    }
    void Error(const char* aFile, int aLine, const char* aTest) override
    {
        Put("Error " + Text(aFile) + " " + std::to_string(aLine) + " " + Text(aTest));
    }
    void ErrorMessage(const char* aText) override { Put("ErrorMessage " + Text(aText)); }
    void InfoMessage(const char* aText) override { Put("InfoMessage " + Text(aText)); }
    void RunStart(const qzTestRunRecord* aRun) override { Put("RunStart " + Run(aRun)); }
    void RunEnd(const qzTestRunRecord* aRun) override { Put("RunEnd " + Run(aRun)); }
    void MenuChanged(const qzTestMenuRecord* aMenu) override
    {
        // A null title is a case of its own: {"Menu", 5} gives MenuChanged 'Menu' 5, and {nullptr,
        // 6} gives MenuChanged null 6.
        Put("MenuChanged " + Text(aMenu->mTitle) + " " + std::to_string(aMenu->mLooseTestCount));
    }
    void UnitOpen(const qzTestUnitRecord* aUnit) override { Put("UnitOpen " + Unit(aUnit)); }
    void UnitClose(const qzTestUnitRecord* aUnit) override { Put("UnitClose " + Unit(aUnit)); }
    void Verdict(const qzTestVerdictRecord* aVerdict) override
    {
        // A text is copied as it is, so a message that ends in a newline leaves that newline
        // inside this one entry of mLines.
        Put("Verdict " + std::to_string(aVerdict->mKind) + " " + std::to_string(aVerdict->mUnitSequence) + " " +
            Text(aVerdict->mUnitName) + " " + Text(aVerdict->mFileName) + " " + std::to_string(aVerdict->mLineNumber) +
            " " + Text(aVerdict->mTest) + " " + Text(aVerdict->mMessage) + " " + Text(aVerdict->mText));
    }

private:
    // Shared by RunStart and RunEnd, whose prefixes are then the only difference between their
    // lines for the same record.
    static std::string Run(const qzTestRunRecord* aRun)
    {
        return std::to_string(aRun->mTestCount) + " " + std::to_string(aRun->mErrorCount) + " " +
            std::to_string(aRun->mSkippedCount) + " " + std::to_string(aRun->mLooseTestCount) + " " +
            std::to_string(aRun->mEnd) + " " + Text(aRun->mEndReason) + " " + std::to_string(aRun->mfSummary);
    }
};

// Takes every record in aRing, keeps its bytes in aRecords and replays it into anOutput.
void TakeAll(qzRing* aRing, qzTestUnitOutput* anOutput, std::vector<std::string>* aRecords)
{
    // qzRing_Take is given no buffer size, so the buffer must have room for the largest record.
    std::vector<unsigned char> theBuffer(kqzRing_MaxRecord);
    // A length of 0 ends the loop, so an empty ring adds nothing to aRecords or anOutput.
    for (uint32 theLength; (theLength = qzRing_Take(aRing, theBuffer.data())) != 0;)
    {
        // The bytes are copied with their explicit length, because a record may hold zero bytes
        // and the next qzRing_Take overwrites the buffer.
        aRecords->push_back(std::string(reinterpret_cast<char*>(theBuffer.data()), theLength));
        qzRelayEvent theEvent;
        // A failed assertion returns from TakeAll only, and the calling test goes on; the callers
        // therefore check the number of lines or records afterwards. The record is already in
        // aRecords, so the number in the message counts from 1.
        ASSERT_TRUE(qzTestRelay_Read(theBuffer.data(), theLength, &theEvent)) << "record " << aRecords->size();
        // Replaying before the next qzRing_Take matters if the event's texts point into theBuffer.
        qzTestRelay_Replay(theEvent, anOutput);
    }
}

// Sends every event once, the records' texts null and set, into a ring.
void SendEveryEvent(qzTestUnitOutput* aRelay)
{
    qzTestUnitRecord theUnit = {7, 3, "unit", nullptr, "file.cpp", 2, 4, 1, 9, 2, kqzTestEnd_Crashed, "SIGSEGV"};
    qzTestUnitResult theResult = {1, 2, 3, const_cast<char*>("12,30"), nullptr, "unit", "file.cpp", nullptr, true,
        const_cast<char*>("no board")};
    qzTestRunRecord theRun = {10, 2, 1, 4, kqzTestEnd_Abandoned, "exit called", true};
    qzTestMenuRecord theMenu = {"Menu", 5};
    qzTestMenuRecord theNoMenu = {nullptr, 6};
    // The negative number and the message's final newline check that a sign and a control
    // character survive the ring.
    qzTestVerdictRecord theVerdict = {kqzTestVerdict_Failed, 7, "unit", "file.cpp", -3, "a == b", "1 != 2\n", nullptr};
    // These calls make 16 events, a number that two tests expect; adding or removing a call means
    // changing it there too.
    aRelay->Start();
    aRelay->RunStart(&theRun);
    aRelay->MenuChanged(&theMenu);
    aRelay->UnitOpen(&theUnit);
    aRelay->UnitStart("unit", nullptr);
    // The empty text here and the null one given to InfoMessage below must come out as '' and
    // null.
    aRelay->Error("file.cpp", 30, "");
    aRelay->ErrorMessage("message\n");
    aRelay->InfoMessage(nullptr);
    aRelay->Verdict(&theVerdict);
    // 4294967295 is the largest uint32, so a count that was narrowed or read as signed would print
    // differently.
    aRelay->UnitEnd(nullptr, 4294967295u, 0);
    aRelay->UnitClose(&theUnit);
    aRelay->MenuChanged(&theNoMenu);
    aRelay->UnitSummary(&theResult);
    aRelay->Summary(10, 2);
    aRelay->End();
    aRelay->RunEnd(&theRun);
}

TEST(qzTestRelay, EveryEventComesOutAsItWentIn)
{
    qzRing* theRing = qzRing_Create(0);
    ASSERT_NE(theRing, nullptr);
    // theSent gets the events straight from the relay, without the ring, and so supplies the
    // expected lines.
    Recorder* theSent = new Recorder;
    qzTestRelayOutput theRelay(theRing, theSent);
    SendEveryEvent(&theRelay);
    Recorder theReplayed;
    std::vector<std::string> theRecords;
    TakeAll(theRing, &theReplayed, &theRecords);
    // Without this count, two empty recordings would compare equal and the test would pass.
    EXPECT_EQ(theSent->mLines.size(), 16u);
    EXPECT_EQ(theSent->mLines, theReplayed.mLines);
    qzRing_Delete(theRing);
}

TEST(qzTestRelay, ATextTooLongForARecordIsCut)
{
    qzRing* theRing = qzRing_Create(0);
    ASSERT_NE(theRing, nullptr);
    qzTestRelayOutput theRelay(theRing, nullptr);
    // At twice the largest record, the text cannot fit whatever space the record's other fields
    // take.
    std::string theLong(2 * kqzRing_MaxRecord, 'x');
    theRelay.InfoMessage(theLong.c_str());
    Recorder theReplayed;
    std::vector<std::string> theRecords;
    TakeAll(theRing, &theReplayed, &theRecords);
    // Must stop the test on failure, since mLines[0] is read next.
    ASSERT_EQ(theReplayed.mLines.size(), 1u);
    const std::string& theLine = theReplayed.mLines[0];
    EXPECT_GT(theLine.size(), kqzRing_MaxRecord / 2) << "most of the text is kept";
    // theLine also holds the 14 characters of InfoMessage, its space and the two quotes, so the
    // text itself must be shorter than the bound by more than that.
    EXPECT_LT(theLine.size(), kqzRing_MaxRecord) << "the record keeps its bound";
    qzRing_Delete(theRing);
}

// The supervisor reads what the tested code may have scribbled on: no part
// of a record, and no byte changed in its lengths, reads out of bounds.
TEST(qzTestRelay, BytesThatAreNotAWholeRecordAreRefused)
{
    qzRing* theRing = qzRing_Create(0);
    ASSERT_NE(theRing, nullptr);
    qzTestRelayOutput theRelay(theRing, nullptr);
    SendEveryEvent(&theRelay);
    Recorder theReplayed;
    std::vector<std::string> theRecords;
    // Here the raw bytes in theRecords are what counts; the replayed lines are not compared.
    TakeAll(theRing, &theReplayed, &theRecords);
    ASSERT_EQ(theRecords.size(), 16u);
    for (const std::string& theRecord : theRecords)
    {
        // Tries each proper prefix, from no bytes up to one byte short; the full length is left
        // out because it is a valid record.
        for (size_t theCut = 0; theCut < theRecord.size(); ++theCut)
        {
            // The prefix gets a vector of its own, so a read past the cut leaves that vector
            // instead of quietly finding the rest of the record, and a memory checker can report
            // it.
            std::vector<unsigned char> thePrefix(theRecord.begin(), theRecord.begin() + theCut);
            qzRelayEvent theEvent;
            EXPECT_FALSE(qzTestRelay_Read(thePrefix.data(), static_cast<uint32>(theCut), &theEvent))
                << "kind " << int(theRecord[0]) << " cut at " << theCut;
        }
        for (size_t theAt = 0; theAt < theRecord.size(); ++theAt)
        {
            std::vector<unsigned char> theChanged(theRecord.begin(), theRecord.end());
            // One byte at a time is changed, starting from a fresh copy, so a length byte becomes
            // far too large while the rest of the record stays plausible.
            theChanged[theAt] = 0xFF;
            qzRelayEvent theEvent;
            // Either answer is accepted, because a changed byte inside a text or a number can
            // still leave a whole record. Replaying an accepted one makes the Recorder read its
            // texts, which would expose a pointer or length that leads out of bounds.
            if (qzTestRelay_Read(theChanged.data(), static_cast<uint32>(theChanged.size()), &theEvent))
                qzTestRelay_Replay(theEvent, &theReplayed);
        }
    }
    qzRing_Delete(theRing);
}

} // namespace
