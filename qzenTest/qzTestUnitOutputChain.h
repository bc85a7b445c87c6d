// qzTestUnitOutputChain.h - the library's own output that hands each event
// to several: the outputs a program adds, and the supervisor's reports.
// Internal to the library: not installed, not exported.
#ifndef QZTESTUNITOUTPUTCHAIN_H
#define QZTESTUNITOUTPUTCHAIN_H

#include <qzenTest/qzTestUnitOutput.h>

// The outputs added beside the primary one, as one output that hands each
// event to all of them in the order they were added; owns them.
class qzTestUnitOutputChain : public qzTestUnitOutput
{
public:
    qzTestUnitOutputChain();
    // Deletes the outputs, first added first.
    virtual ~qzTestUnitOutputChain();

    // Returns true when anOutput was added (and is now owned); false when
    // memory is short, and then the caller keeps it.
    bool Add(qzTestUnitOutput* anOutput);

    virtual void Start();
    virtual void Summary(uint32 aTotalTestCount, uint32 aTotalErrorCount);
    virtual void UnitSummary(qzTestUnitResult* aTestResult);
    virtual void End();
    virtual void UnitStart(const char* aUnitName, const char* aUnitDescription);
    virtual void UnitEnd(const char* aUnitName, uint32 aUnitTestCount, uint32 aUnitErrorCount);
    virtual void Error(const char* aFileName, int aLineNumber, const char* aTest);
    virtual void ErrorMessage(const char* aStr);
    virtual void InfoMessage(const char* aStr);
    virtual void RunStart(const qzTestRunRecord* aRun);
    virtual void RunEnd(const qzTestRunRecord* aRun);
    virtual void MenuChanged(const qzTestMenuRecord* aMenu);
    virtual void UnitOpen(const qzTestUnitRecord* aUnit);
    virtual void UnitClose(const qzTestUnitRecord* aUnit);
    virtual void Verdict(const qzTestVerdictRecord* aVerdict);

private:
    qzTestUnitOutputChain(const qzTestUnitOutputChain&);
    qzTestUnitOutputChain& operator=(const qzTestUnitOutputChain&);

    qzTestUnitOutput** mOutputs; // owned (free), each output owned (delete)
    uint32 mCount;               // outputs in mOutputs
};

#endif
