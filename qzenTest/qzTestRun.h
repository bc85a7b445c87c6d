// qzTestRun.h - a test program's run once its options are read: the menus
// they select, the unattended run of those (repeated, shuffled), the JUnit
// reports, the engine's start and end, and the exit value. Beside the
// sources, not installed: MainMenu is its one user. The registry must not
// change from Select to Finish, as the main menu's table already assumes.
#ifndef QZTESTRUN_H
#define QZTESTRUN_H

#include <qz/qzTypes.h>

class qzTestMenuDisplay;
class qzTestOptions;
class qzTestUnitJUnitOutput;

// The library's own: kept out of the symbols it exports.
#pragma GCC visibility push(hidden)

// What the selection says of one menu it takes.
struct qzTestRunEntry
{
    qzTestMenuDisplay* mMenu; // borrowed: a registered menu
};

// Runs the unit tests of one menu: handed to RunSelected by its caller, so
// that the run does not call back into the menus' own file.
typedef void (*qzTestRunMenuFunc)(qzTestMenuDisplay* aMenu);

// One run of a test program, from its options to its exit value; local to
// MainMenu.
class qzTestRun
{
public:
    // Borrows anOptions and aProgram (the program's path, may be null) for
    // the run's life; selects nothing yet.
    qzTestRun(const qzTestOptions& anOptions, const char* aProgram);
    // Releases the selection.
    ~qzTestRun();

    // Returns 0 after taking, once for the whole run, the registered menus
    // that the options select, in registry order (every menu without -run;
    // a menu that several patterns select, once); otherwise the exit value
    // with which MainMenu runs nothing: 2 after one line on standard error
    // for each -run pattern that selects no menu, 1 after an error line when
    // the selection cannot be allocated.
    int Select();
    // Returns how many menus Select took.
    int SelectedCount() const { return mSelectedCount; }
    // Prints the titles of the selected menus, one a line (with -list-tests
    // behind the mark that discovery looks for), and deletes the engine: no
    // run, checks made before MainMenu count in the runs, not here.
    void List() const;
    // Returns true after creating the JUnit reports the options ask for
    // (none without -junit and -junit-strict); false, after a line on
    // standard error and with none left open, when one cannot be created.
    bool CreateReports();
    // Returns true after creating the engine (unattended for -auto, -run,
    // -repeat and -shuffle; with -html its report), adding the JUnit reports
    // to its outputs, and starting the watch for a crash or (in an
    // unattended run, with -timeout) a hang; false, after a line on standard
    // error and with the engine deleted, when a report cannot join it.
    bool Start();
    // Runs the selected menus with aRunMenu, each under its title: in
    // registry order, or (-shuffle) in an order drawn from the seed, which
    // the first line says; N times with -repeat N, each repetition after a
    // line of its own, a shuffled one in the order of its own seed (the seed
    // after the last).
    void RunSelected(qzTestRunMenuFunc aRunMenu);
    // Returns the exit value after ending the run: the watch stopped, the
    // units still open ended, the reports completed, the engine deleted. The
    // value is the error count, capped at 255, one more when a report could
    // not be written whole; at least 1 with afNoMenus (the main menu could
    // not be offered). An unattended run that skipped everything and exits
    // 0 says so in a last line.
    int Finish(bool afNoMenus);

    // Returns the title aMenu is listed and selected by: its own, or a
    // stand-in when it is empty (an empty entry would end the main table).
    static const char* ShownTitle(const qzTestMenuDisplay* aMenu);

private:
    qzTestRun(const qzTestRun&);
    qzTestRun& operator=(const qzTestRun&);

    // Says one line of a repeated or shuffled run in every output.
    void Announce(const char* aFormat, ...);

    const qzTestOptions& mOptions; // borrowed: the options read by MainMenu
    const char* mProgram;          // borrowed: the program's path, or null
    bool mfUnattended;             // the options ask for an unattended run
    qzTestRunEntry* mSelected;     // owned (free): the selected menus, then room for a repetition's order
    int mSelectedCount;            // entries in mSelected
    qzTestUnitJUnitOutput* mJUnit[2]; // borrowed once the engine has them: the -junit and -junit-strict reports, or null
    uint32 mReportsBefore;         // reports not written whole before the run
};

#pragma GCC visibility pop

#endif
