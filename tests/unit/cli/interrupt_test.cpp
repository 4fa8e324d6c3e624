// The interrupt prompt, driven for real: the runner is started on a
// simulation that runs until stopped, interrupted with SIGINT and answered
// through its standard input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace {
const std::string kPrompt =
    "\n\nSimulation interupted.  Type a zamo command, 'x' to quit, or hit enter to continue\n> ";

// A running orvex with pipes on its three standard streams.
class Runner {
public:
    explicit Runner(std::vector<std::string> args) {
        int in[2], out[2], err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            if (chdir(ORVEX_TEST_DATA "/cli") != 0) _exit(126);
            std::vector<char *> argv{const_cast<char *>(ORVEX_BINARY)};
            for (std::string &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(ORVEX_BINARY, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    ~Runner() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, err_})
            if (fd >= 0) close(fd);
    }

    bool started() const { return pid_ > 0; }

    // Reads both output streams until `text` has appeared on the chosen one
    // (stdout when toStdout) or the time runs out.
    bool waitFor(const std::string &text, bool toStdout, int seconds = 20) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        const std::string &buffer = toStdout ? out : err;
        while (buffer.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (!pump(100)) return buffer.find(text) != std::string::npos;
        }
        return true;
    }

    void interrupt() { kill(pid_, SIGINT); }

    void type(const std::string &line) {
        ssize_t written = write(in_, line.data(), line.size());
        (void)written;
    }

    void closeInput() {
        close(in_);
        in_ = -1;
    }

    // Collects the rest of the output and the exit status; -1 when the
    // process did not end in time.
    int finish(int seconds = 20) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (pump(100))
            if (std::chrono::steady_clock::now() > deadline) return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string out, err;

private:
    // One poll round; false once both streams are at end.
    bool pump(int milliseconds) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        int open = (out_ >= 0) + (err_ >= 0);
        if (open == 0) return false;
        if (poll(fds, 2, milliseconds) <= 0) return true;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char chunk[4096];
            ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                (i == 0 ? out : err).append(chunk, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                (i == 0 ? out_ : err_) = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool exited_ = false;
};

// The closing statistics of a run that simulated some time.
const std::regex kStatistics(
    "[0-9]+\\.[0-9]{6} simulated seconds elapsed\n"
    "-?[0-9]+\\.[0-9]{6} real seconds elapsed\n"
    "[-0-9.infa]+ simulated/real\n");
const std::string kNoticesOff = "notification every 0.000000 seconds\n";

size_t count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// Starts forever.tz and waits until its first iteration has run.
void startRunning(Runner &runner) {
    ASSERT_TRUE(runner.started());
    ASSERT_TRUE(runner.waitFor("started\nrunning\n", false)) << runner.err;
}

// Interrupts the runner until the prompt has been shown `times` times in all.
// An interrupt that arrives while the previous prompt still reads its line is
// ignored by design, so the runner is given a moment to read the answer
// first, and the interrupt is sent again only after a long wait: a second
// interrupt while the first is still pending would stop the run.
void interruptUntilPrompt(Runner &runner, int times) {
    std::string prompts;
    for (int i = 0; i < times; i++) prompts += kPrompt;
    if (times > 1) usleep(200 * 1000);
    for (int attempt = 0; attempt < 3; attempt++) {
        runner.interrupt();
        if (runner.waitFor(prompts, true, 10)) return;
    }
    FAIL() << "no prompt: " << runner.out;
}

// What the runner printed after its last prompt.
std::string afterLastPrompt(const Runner &runner) {
    size_t at = runner.out.rfind(kPrompt);
    return at == std::string::npos ? runner.out : runner.out.substr(at + kPrompt.size());
}
}  // namespace

TEST(InterruptPrompt, XQuitsWithStatistics) {
    Runner runner({"-n", "0", "forever.tz"});
    startRunning(runner);
    interruptUntilPrompt(runner, 1);
    runner.type("x\n");
    EXPECT_EQ(runner.finish(), 0);
    EXPECT_EQ(runner.out.rfind(kNoticesOff + kPrompt, 0), 0u) << runner.out;
    EXPECT_TRUE(std::regex_match(afterLastPrompt(runner), kStatistics)) << runner.out;
    EXPECT_EQ(runner.err, "started\nrunning\n");
}

TEST(InterruptPrompt, EmptyLineContinues) {
    Runner runner({"-n", "0", "forever.tz"});
    startRunning(runner);
    interruptUntilPrompt(runner, 1);
    runner.type("\n");
    // Still running: a second interrupt brings the prompt again.
    interruptUntilPrompt(runner, 2);
    runner.type("x\n");
    EXPECT_EQ(runner.finish(), 0);
    EXPECT_EQ(count(runner.out, kPrompt), 2u);
    EXPECT_TRUE(std::regex_match(afterLastPrompt(runner), kStatistics)) << runner.out;
}

TEST(InterruptPrompt, EndOfInputQuits) {
    Runner runner({"-n", "0", "forever.tz"});
    startRunning(runner);
    interruptUntilPrompt(runner, 1);
    runner.closeInput();
    EXPECT_EQ(runner.finish(), 0);
    EXPECT_TRUE(std::regex_match(afterLastPrompt(runner), kStatistics)) << runner.out;
}

TEST(InterruptPrompt, TypedStatementRunsInController) {
    Runner runner({"-n", "0", "forever.tz"});
    startRunning(runner);
    interruptUntilPrompt(runner, 1);
    runner.type("self say-hello\n");
    ASSERT_TRUE(runner.waitFor("hello from the prompt\n", false)) << runner.err;
    interruptUntilPrompt(runner, 2);
    runner.type("x\n");
    EXPECT_EQ(runner.finish(), 0);
    EXPECT_EQ(runner.err, "started\nrunning\nhello from the prompt\n");
}

// A typed line holding a NUL byte is ignored whole (its text would end at the
// byte), and the line typed at the next prompt is read and run as usual.
TEST(InterruptPrompt, TypedLineWithNulByteIsIgnoredWhole) {
    Runner runner({"-n", "0", "forever.tz"});
    startRunning(runner);
    interruptUntilPrompt(runner, 1);
    runner.type(std::string("self say-hello\0 and more\n", 25));
    ASSERT_TRUE(runner.waitFor("ignored\n", false)) << runner.err;
    interruptUntilPrompt(runner, 2);
    runner.type("self say-hello\n");
    ASSERT_TRUE(runner.waitFor("hello from the prompt\n", false)) << runner.err;
    interruptUntilPrompt(runner, 3);
    runner.type("x\n");
    EXPECT_EQ(runner.finish(), 0);
    EXPECT_EQ(runner.err, "started\nrunning\ntyped line holding a NUL byte ignored\nhello from the prompt\n");
}

TEST(InterruptPrompt, OverlongTypedLineIsIgnoredWhole) {
    Runner runner({"-n", "0", "forever.tz"});
    startRunning(runner);
    interruptUntilPrompt(runner, 1);
    // The statement would run if the line were cut to the buffer; its tail
    // must not come back as a line of its own at the next prompt either.
    runner.type("self say-hello" + std::string(20000, ' ') + "\n");
    ASSERT_TRUE(runner.waitFor("ignored\n", false)) << runner.err;
    interruptUntilPrompt(runner, 2);
    runner.type("x\n");
    EXPECT_EQ(runner.finish(), 0);
    EXPECT_EQ(runner.err, "started\nrunning\ntyped line longer than 10239 characters ignored\n");
}

namespace {
const std::string kStopped = "\n\nSimulation stopped by a second interrupt.\n";

// Interrupts twice, the second time while the first is still pending.
void interruptTwice(Runner &runner) {
    runner.interrupt();
    usleep(200 * 1000);
    runner.interrupt();
}
}  // namespace

// Code that never returns to the main loop cannot serve the prompt; a second
// interrupt stops it at once, with the statistics and status 130, and runs
// no destroy method.
TEST(SecondInterrupt, StopsAnEndlessLoopInIterate) {
    Runner runner({"-n", "0", "endless_iterate.tz"});
    ASSERT_TRUE(runner.started());
    ASSERT_TRUE(runner.waitFor("looping\n", false)) << runner.err;
    interruptTwice(runner);
    EXPECT_EQ(runner.finish(), 130);
    ASSERT_EQ(runner.out.rfind(kNoticesOff + kStopped, 0), 0u) << runner.out;
    EXPECT_TRUE(std::regex_match(runner.out.substr(kNoticesOff.size() + kStopped.size()), kStatistics))
        << runner.out;
    EXPECT_EQ(runner.err, "looping\n");
}

// The same while the simulation loads: the controller's init calls a
// method in an endless loop. Nothing was simulated, so there are no
// statistics.
TEST(SecondInterrupt, StopsAnEndlessInitDuringLoading) {
    Runner runner({"endless_init.tz"});
    ASSERT_TRUE(runner.started());
    ASSERT_TRUE(runner.waitFor("looping\n", false)) << runner.err;
    interruptTwice(runner);
    EXPECT_EQ(runner.finish(), 130);
    EXPECT_EQ(runner.out, kStopped);
    EXPECT_EQ(runner.err, "looping\n");
}

// Waits inside an internal function end at a second interrupt too: a sleep
// of 100,000 seconds and a world step of 10^15 steps.
TEST(SecondInterrupt, StopsALongSleepAndALongWorldStep) {
    for (const char *script : {"long_sleep.tz", "long_world_step.tz"}) {
        Runner runner({"-n", "0", script});
        ASSERT_TRUE(runner.started());
        std::string started = std::string(script) == "long_sleep.tz" ? "sleeping\n" : "stepping\n";
        ASSERT_TRUE(runner.waitFor(started, false)) << runner.err;
        usleep(200 * 1000);
        interruptTwice(runner);
        EXPECT_EQ(runner.finish(), 130) << script;
        ASSERT_EQ(runner.out.rfind(kNoticesOff + kStopped, 0), 0u) << runner.out;
        EXPECT_TRUE(std::regex_match(runner.out.substr(kNoticesOff.size() + kStopped.size()), kStatistics))
            << runner.out;
        EXPECT_EQ(runner.err, started);
    }
}

// A typed statement that never ends: the interrupt that brought the prompt
// is served, so two more stop it.
TEST(SecondInterrupt, StopsAnEndlessTypedStatement) {
    Runner runner({"-n", "0", "forever.tz"});
    startRunning(runner);
    interruptUntilPrompt(runner, 1);
    runner.type("self loop-forever.\n");
    // The statement has started, so the prompt no longer ignores interrupts.
    ASSERT_TRUE(runner.waitFor("looping\n", false)) << runner.err;
    interruptTwice(runner);
    EXPECT_EQ(runner.finish(), 130);
    EXPECT_NE(runner.out.find(kPrompt + kStopped), std::string::npos) << runner.out;
    EXPECT_EQ(runner.err, "started\nrunning\nlooping\n");
}

// One interrupt while a typed statement runs is an interrupt like any other:
// the prompt comes back once the statement is done.
TEST(SecondInterrupt, OneInterruptDuringATypedStatementBringsThePromptBack) {
    Runner runner({"-n", "0", "forever.tz"});
    startRunning(runner);
    interruptUntilPrompt(runner, 1);
    runner.type("self say-slowly.\n");
    ASSERT_TRUE(runner.waitFor("slowly\n", false)) << runner.err;
    runner.interrupt();
    ASSERT_TRUE(runner.waitFor(kPrompt + kPrompt, true)) << runner.out;
    runner.type("x\n");
    EXPECT_EQ(runner.finish(), 0);
}
