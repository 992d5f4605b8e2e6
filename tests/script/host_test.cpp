// SPDX-License-Identifier: GPL-3.0-or-later
// The script host: results, printing, error reports, the stop and timer
// machinery, and the limits that keep a script from taking the program down.
#include "script/scripthost.h"

#include <jsapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using zt::script::CScriptHost;
using zt::script::ScriptRunOptions;
using zt::script::ScriptRunResult;

namespace {

struct Outcome {
    ScriptRunResult result;
    std::string printed;
};

// Each call builds its own host, so no timer, stop or global of one script reaches the next; all
// printed text is appended to printed, and the file name defaults to "t.js", which is the name the
// expected error reports carry.
Outcome RunScript(const std::string& source, ScriptRunOptions options = {}) {
    CScriptHost host;
    Outcome run;
    host.SetOutput([&](const std::string& s) { run.printed += s; });
    if (options.fileName.empty()) options.fileName = "t.js";
    run.result = host.Run(source, options);
    return run;
}

TEST(ScriptHost, ResultsAndPrintedText) {
    // The table pins down the globals: print joins its arguments with no separator ("a1true") and
    // turns "\r\n" and a lone "\r" into "\n"; the four position constants keep their values even
    // after an assignment; setting bQuiet silences both print and the error report; settimer
    // answers false while a timer is already set, and killtimer answers false when none is left.
    struct Case {
        const char* source;
        bool ok;
        const char* result;
        const char* printed;
    } cases[] = {
        {"1 + 2", true, "3", ""},
        {"print('a', 1, true); 'x'", true, "x", "a1true"},
        {"print('l1\\r\\nl2\\rl3')", true, "", "l1\nl2\nl3"},
        {"ztencode('a.b c')", true, "a%2Eb+c", ""},
        {"ztdecode('a%2Eb+c')", true, "a.b c", ""},
        {"ztdecode(ztencode('\\u00e4\\u20ac/?'))", true, "\u00e4\u20ac/?", ""},
        {"typeof ztversion() + ztversion().indexOf('Zettrix')", true, "string0", ""},
        {"jsversion().length > 0", true, "true", ""},
        {"[rightBottom, topCenter, leftBottom, bottomRight].join()", true, "11,22,33,43", ""},
        {"rightBottom = 5; rightBottom", true, "11", ""},
        {"bQuiet = true; print('hidden'); throw 'x'", false, "", ""},
        {"bReportWarnings", true, "true", ""},
        {"settimer(100) + ',' + settimer(100) + ',' + killtimer() + ',' + killtimer()", true,
         "true,false,true,false", ""},
    };
    for (const Case& c : cases) {
        Outcome r = RunScript(c.source);
        EXPECT_EQ(r.result.ok, c.ok) << c.source;
        EXPECT_EQ(r.result.result, c.result) << c.source;
        EXPECT_EQ(r.printed, c.printed) << c.source;
    }
}

TEST(ScriptHost, ErrorReportsNameFileLineAndMessage) {
    // Syntax errors show file, line, the source line and a row of dots up to the column; a thrown
    // Error gets file and line, a thrown string only its text; argument errors of the built-in
    // functions read like thrown errors with file and line, and a caught one prints the same text
    // with its trailing newline.
    struct Case {
        const char* source;
        const char* printed;
    } cases[] = {
        {"var a = 1;\nvar b = ;", "t.js:2: SyntaxError: expected expression, got ';':\n"
                                   "t.js:2: var b = ;\nt.js:2: ........^\nJavaScript Error: Compilation failed.\n"},
        {"\n\nthrow new Error('boom')", "JavaScript Error: Uncaught exception.\nt.js:3: Error: boom\n"
                                        "JavaScript Error: Execution failed.\n"},
        {"throw 'plain'", "JavaScript Error: Uncaught exception.\nplain\nJavaScript Error: Execution failed.\n"},
        {"settimer()", "JavaScript Error: Uncaught exception.\nt.js:1: settimer: Must have one argument.\n"
                       "JavaScript Error: Execution failed.\n"},
        {"settimer(-4)", "JavaScript Error: Uncaught exception.\nt.js:1: settimer: First arg must be integer > 0.\n"
                         "JavaScript Error: Execution failed.\n"},
        {"try { ztencode() } catch (e) { print(e) }", "t.js:1: ztencode: Must have one string argument.\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunScript(c.source).printed, c.printed) << c.source;
}

TEST(ScriptHost, CollectedOutputComesBeforeTheValue) {
    ScriptRunOptions options;
    options.collectOutput = true;
    // With collectOutput the printed text is put in front of the value, so "a\n" and 42 give
    // "a\n42".
    Outcome r = RunScript("print('a\\n'); 42", options);
    EXPECT_EQ(r.result.result, "a\n42");
}

TEST(ScriptHost, AScriptThatRunsIsNotStartedAgain) {
    CScriptHost host;
    std::string inner;
    host.SetOutput([&](const std::string&) {});
    host.AddExtension([&](JSContext*, JSObject*) { return true; });
    // The handler runs while sleep waits inside the outer run; the nested Run gives back an error
    // text instead of running, and the outer script still finishes with its own value.
    host.SetIdleHandler([&] {
        if (inner.empty()) inner = host.Run("1").result;
    });
    ScriptRunResult r = host.Run("sleep(30); 'outer'");
    EXPECT_EQ(inner, "Internal Error: JavaScript already running.\n");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.result, "outer");
}

TEST(ScriptHost, EndlessLoopEndsByStopAndByTimeLimit) {
    {
        CScriptHost host;
        std::string printed;
        host.SetOutput([&](const std::string& s) { printed += s; });
        // A stop before the run has begun is not kept (each run starts
        // afresh), so the stop is given until the run has ended: on a busy
        // machine setting up the engine may take longer than the first wait.
        std::atomic<bool> ended{false};
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            while (!ended) {
                host.Stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        auto t0 = std::chrono::steady_clock::now();
        ScriptRunResult r = host.Run("while (true) {}");
        // Set only after Run has returned, so the stopper keeps stopping until the loop has ended,
        // and join then waits for its last sleep.
        ended = true;
        stopper.join();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.stopped);
        // A stopped run reports only that execution failed, without the block an uncaught
        // exception prints.
        EXPECT_EQ(printed, "JavaScript Error: Execution failed.\n");
        // Without the stop the loop never ends; the bound only separates the
        // two on a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
    }
    for (const char* source : {"while (true) {}", "sleep(-1)", "ontimer = function () { while (true) {} };"
                                                               " settimer(1); while (true) {}"}) {
        ScriptRunOptions options;
        // Each source would run forever: a bare loop, a sleep with a negative time, and a timer
        // handler that loops while the main loop also spins; the 150 ms limit ends all three and
        // marks them stopped.
        options.timeLimit = std::chrono::milliseconds(150);
        Outcome r = RunScript(source, options);
        EXPECT_FALSE(r.result.ok) << source;
        EXPECT_TRUE(r.result.stopped) << source;
        // A new run starts afresh.
    }
    // Runs ended by the limit leave nothing behind for a later host.
    EXPECT_EQ(RunScript("'again'").result.result, "again");
}

TEST(ScriptHost, TimersFireInOrder) {
    // The handler re-arms a 5 ms timer until three entries exist, so each timer fires once and the
    // log reads 0,1,2; the 30 s guard ends the busy loop if timers never fire.
    Outcome r = RunScript(
        "var log = [];"
        "ontimer = function () { log.push(log.length); if (log.length < 3) settimer(5); };"
        "settimer(5); var t = Date.now(); while (log.length < 3 && Date.now() - t < 30000) {}"
        "log.join()");
    EXPECT_EQ(r.result.result, "0,1,2");
    // A timer set once fires once during the 60 ms sleep although it is due after 5 ms, so n is 1.
    Outcome slept = RunScript("var n = 0; ontimer = function () { n++ }; settimer(5); sleep(60); n");
    EXPECT_EQ(slept.result.result, "1");
    // An exception in ontimer is printed with the prefix "ontimer:" and the script goes on to its
    // own value.
    Outcome failing = RunScript("ontimer = function () { throw 'bad' }; settimer(2); sleep(40); 'done'");
    EXPECT_EQ(failing.printed, "ontimer: bad\n");
    EXPECT_EQ(failing.result.result, "done");
    // With no ontimer defined a firing timer prints nothing.
    Outcome none = RunScript("settimer(2); sleep(30); 'quiet'");
    EXPECT_EQ(none.printed, "");
}

TEST(ScriptHost, StackOverflowAndOutOfMemoryEndTheScript) {
    // Unbounded recursion ends the script with a "too much recursion" report, while the same
    // overflow inside try is caught as an InternalError.
    Outcome deep = RunScript("function f(n) { return f(n + 1) + 1 } f(0)");
    EXPECT_FALSE(deep.result.ok);
    EXPECT_NE(deep.printed.find("too much recursion"), std::string::npos) << deep.printed;
    Outcome caught = RunScript("function f() { f() } try { f() } catch (e) { 'caught ' + e.name }");
    EXPECT_EQ(caught.result.result, "caught InternalError");
    ScriptRunOptions small;
    // 48u << 20 is 48 MiB, 50331648 bytes; the 60 s time limit is far above what filling that heap
    // takes, so the run is expected to end by the memory limit.
    small.heapLimit = 48u << 20;
    small.timeLimit = std::chrono::seconds(60);
    Outcome big = RunScript("var a = []; while (true) a.push({x: a.length, y: [1, 2, 3]});", small);
    EXPECT_FALSE(big.result.ok);
    // If the run was stopped, the output must still name out of memory, so an ending by the time
    // limit alone fails here.
    EXPECT_FALSE(big.result.stopped && big.printed.find("out of memory") == std::string::npos);
    EXPECT_EQ(big.printed, "JavaScript Error: out of memory.\nJavaScript Error: Execution failed.\n");
    // Doubling a string, with no heap limit set, ends in an "allocation size overflow" report.
    Outcome huge = RunScript("var s = 'x'; while (true) s = s + s;");
    EXPECT_NE(huge.printed.find("allocation size overflow"), std::string::npos) << huge.printed;
    // The host still runs scripts after each of these failures.
    EXPECT_EQ(RunScript("'alive'").result.result, "alive");
}

TEST(ScriptHost, ScriptArgumentsAndExtensions) {
    CScriptHost host;
    // An extension receives the context and the global object and here defines a read-only "extra"
    // of 7 on it; the result of JS_DefineProperty is passed back as the extension's success.
    host.AddExtension([](JSContext* cx, JSObject* global) {
        JS::RootedObject g(cx, global);
        return JS_DefineProperty(cx, g, "extra", 7, JSPROP_READONLY);
    });
    ScriptRunOptions options;
    // Arguments reach the script as the array scriptArgs, non-ASCII text included, so the answer
    // is "a|ü7".
    options.arguments = {"a", "\u00fc"};
    EXPECT_EQ(host.Run("scriptArgs.join('|') + extra", options).result, "a|\u00fc7");
}

} // namespace
