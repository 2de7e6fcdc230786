/*
 * Drives ZemRunner against a fake peer that runs as a real child process, and checks port lists,
 * control replies, telemetry events, error texts and wait statuses. A typical test builds a
 * runner, calls start, sends requests and finishes with stop. Misbehaviour is chosen through an
 * environment variable, so a PeerMode has to exist before start launches the child. What the child
 * saw is read back with ordinary control requests, and expected failures are turned into strings
 * that the tests search. The last test needs no process and checks the frame readers alone.
 */
#include "platform/runner/ZemRunner.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "base/ZemLinkCodes.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace std::chrono_literals;

// Runs the fake peer in a misbehaviour (see FakePeer.cc) while it lives.
class PeerMode {
 public:
  // The variable belongs to the whole test process, and the destructor removes it instead of
  // restoring an earlier value, so two of these must not overlap.
  explicit PeerMode(const char *mode) { setenv("ZEM_FAKE_PEER", mode, 1); }
  ~PeerMode() { unsetenv("ZEM_FAKE_PEER"); }
};

// The factory hands out a raw pointer; wrapping it at once gives each test sole ownership, so the
// runner is destroyed even when an ASSERT leaves the test early.
std::unique_ptr<ZemRunner> makeRunner(const std::string &executable = FAKE_PEER, const std::string &folder = ".") {
  return std::unique_ptr<ZemRunner>(
      ZemRunner::newSeparateProcessRunnerFromExecutable(executable, folder, false, false));
}

// json-c keeps the returned text inside the object, so it is copied into a std::string that
// outlives json_object_put. The plain style adds no spaces, which lets tests compare the text
// exactly.
std::string jsonText(json_object *value) { return json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN); }

// Request 17 of the fake peer: its value of name.
std::string peerValue(ZemRunner &runner, const std::string &name) {
  // The frame order matters: the truth value first, then the name. Each call also adds a 17 to the
  // list of requests that the peer keeps, which the tests on "requests" have to reckon with.
  const ZemRunnerMessage reply = runner.sendControlRequest(
      {ZemControlRequestGetPublishedInputPortValue, {ZemRunnerFrame_bool(false), ZemRunnerFrame_text(name)}});
  // A reply that holds an absent text gives "(absent)", so it can be told from a reply with an
  // empty text.
  return ZemRunnerFrame_readText(ZemRunnerMessage_frame(reply, 0)).value_or("(absent)");
}

// The message of what throws.
template <typename Call>
std::string errorOf(Call call) {
  // Only std::runtime_error and what derives from it become text. Another exception type passes
  // through and fails the test.
  try {
    call();
  } catch (const std::runtime_error &error) {
    return error.what();
  }
  // This marker stands for success, so tests compare with it to require either an error or none.
  return "(no error)";
}

TEST(Runner, DrivesAPeerFromStartToStop) {
  auto runner = makeRunner();
  runner->start();

  std::vector<std::string> inputs;
  // The ports are gathered in the order the runner lists them, and the vectors are compared whole,
  // so a changed order fails as well as a missing port.
  for (ZemRunner::Port *port : runner->getPublishedInputPorts())
    inputs.push_back(port->getName() + ":" + port->getType() + ":" + jsonText(port->getDetails()));
  EXPECT_EQ(inputs,
            (std::vector<std::string>{"image:ZemImage:{}",
                                      "BlurRadius:ZemReal:{\"default\":5,\"suggestedMin\":0,\"suggestedMax\":50}"}));
  // Lookups are separate for each direction: a name that exists only on the other side gives a
  // null pointer, as the two checks below require.
  ZemRunner::Port *output = runner->getPublishedOutputPortWithName("outputImage");
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(jsonText(output->getDetails()), "{}") << "details that do not parse read as an empty object";
  EXPECT_EQ(runner->getPublishedInputPortWithName("outputImage"), nullptr);
  EXPECT_EQ(runner->getPublishedOutputPortWithName("image"), nullptr);

  // The test keeps its own references to both values across the set: image is compared again after
  // the event, and both are released further down.
  json_object *image = json_tokener_parse("{\"ioSurface\":7,\"pixelsWide\":640,\"pixelsHigh\":480}");
  json_object *radius = json_object_new_double(12.5);
  runner->setPublishedInputPortValues({{runner->getPublishedInputPortWithName("image"), image},
                                       {runner->getPublishedInputPortWithName("BlurRadius"), radius}});
  // Reading the value back shows that the set reached the peer before the fire is sent.
  EXPECT_EQ(peerValue(*runner, "BlurRadius"), "12.5");
  runner->firePublishedInputPortEvent(runner->getPublishedInputPortWithName("image"));
  // The output is read only after this wait, because the event is what tells that the peer has
  // produced a new value.
  runner->waitForAnyPublishedOutputPortEvent();
  json_object *value = runner->getPublishedOutputPortValue(output);
  EXPECT_EQ(jsonText(value), jsonText(image));
  // The returned output value is a reference that the caller has to release, apart from the one on
  // image.
  json_object_put(value);
  json_object_put(image);
  json_object_put(radius);

  // The path is copied while the child runs, because stop removes the folder and the check below
  // still needs its name.
  const std::string folder = runner->getPrivateFolder();
  const ZemRunner::Ending ending = runner->stop();
  EXPECT_TRUE(ending.replied);
  EXPECT_FALSE(ending.killedByRunner);
  // WEXITSTATUS means something only when WIFEXITED holds, hence the order of the two.
  EXPECT_TRUE(WIFEXITED(ending.waitStatus) && WEXITSTATUS(ending.waitStatus) == 0) << ending.waitStatus;
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(runner->getPublishedInputPorts().size(), 2u) << "ports live as long as their runner";
  EXPECT_FALSE(runner->stop().replied) << "a second stop does nothing";
}

TEST(Runner, TheChildGetsItsFolderAndEndpointsAndOnlyThePipe) {
  const std::string workingFolder = std::filesystem::temp_directory_path();
  auto runner = makeRunner(FAKE_PEER, workingFolder);
  runner->start();
  const std::string folder = runner->getPrivateFolder();
  struct stat status;
  ASSERT_EQ(stat(folder.c_str(), &status), 0);
  // The mask strips the file type bits from st_mode. What remains must be 0700, so that only the
  // owner can reach the two endpoints inside the folder.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(status.st_uid, getuid());

  // The temporary folder may be reached through a symbolic link, while a process sees its working
  // folder resolved, so the expected path is made canonical first.
  EXPECT_EQ(peerValue(*runner, "cwd"), std::filesystem::canonical(workingFolder).string());
  // 0 to 2 are the standard streams and 3 is the pipe that the arguments below announce. A
  // descriptor leaked from the test process would show up as a further number.
  EXPECT_EQ(peerValue(*runner, "fds"), "0 1 2 3");
  EXPECT_EQ(peerValue(*runner, "args"),
            std::string(FAKE_PEER) + " --zem-control=ipc://" + folder + "/control --zem-telemetry=ipc://" + folder +
                "/telemetry --zem-runner-pipe=3 --zem-runner-pid=" + std::to_string(getpid()));
  // A group of its own: a terminal's interrupt reaches the starter alone.
  EXPECT_EQ(getpgid(runner->getCompositionPid()), runner->getCompositionPid());
  runner->stop();
}

// Each row starts a peer in one mode and searches the resulting error for the cause. In the rows
// that set and fire together, the wait has to get past the set and still name request 15, the
// fire.
TEST(Runner, FailuresAreErrorsThatSayWhatHappened) {
  struct Case {
    const char *mode;
    const char *executable;
    bool failsAtStart;
    bool setAndFire;  // the fire goes out with a set before it
    // This is searched for as a part of the error, so the text around it may vary.
    std::string message;
  };
  const Case cases[] = {
      {"", "/nonexistent/composition", true, false,
       "The composition executable '/nonexistent/composition' couldn't be started: No such file or directory"},
      {"exit-at-once", FAKE_PEER, true, false, "exited with status 3 while the runner waited for its first heartbeat"},
      {"deaf-to-fire", FAKE_PEER, false, false,
       "didn't respond within 300 ms while the runner waited for the reply to control request 15"},
      {"die-on-fire", FAKE_PEER, false, false,
       "exited with status 4 while the runner waited for the reply to control request 15"},
      {"deaf-to-fire", FAKE_PEER, false, true,
       "didn't respond within 300 ms while the runner waited for the reply to control request 15"},
      {"die-on-fire", FAKE_PEER, false, true,
       "exited with status 4 while the runner waited for the reply to control request 15"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.setAndFire ? " with a set" : ""));
    PeerMode mode(c.mode);
    auto runner = makeRunner(c.executable);
    // Start runs for every row, but its error counts only where failsAtStart is set. The time-out
    // is shortened after it, so that launching the child is not held to 300 ms.
    const std::string startError = errorOf([&] { runner->start(); });
    // Only the deaf peer waits out its time-out; the others end the wait early.
    if (std::string(c.mode) == "deaf-to-fire") runner->setTimeout(300ms);
    // An empty set is enough for the combined call: the row is about which request the error
    // names, not about values.
    const auto fire = [&] {
      ZemRunner::Port *port = runner->getPublishedInputPorts().at(0);
      if (c.setAndFire)
        runner->setPublishedInputPortValuesAndFirePublishedInputPortEvent({}, port);
      else
        runner->firePublishedInputPortEvent(port);
    };
    const std::string error = c.failsAtStart ? startError : errorOf(fire);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    if (c.failsAtStart) {
      EXPECT_EQ(runner->getPrivateFolder(), "") << "a failed start leaves no folder behind";
    }
  }
}

// The error of call, which must end within bound: a call still running then
// is stuck for good, and the process ends (it could not be cleaned up).
template <typename Call>
std::string errorWithin(std::chrono::seconds bound, Call call) {
  // The promise is shared with the detached thread, so it stays alive whichever side finishes
  // first. A future from std::async would not do here, because its destructor waits for the call
  // and would hang along with it.
  auto done = std::make_shared<std::promise<std::string>>();
  std::thread([done, call] { done->set_value(errorOf(call)); }).detach();
  std::future<std::string> error = done->get_future();
  if (error.wait_for(bound) == std::future_status::ready) return error.get();
  ADD_FAILURE() << "the call still runs after " << bound.count() << " s";
  // _Exit runs no destructors or exit handlers, which might block on the stuck call, and it does
  // not flush stdio either. The failure text has to be flushed by hand to be seen.
  fflush(stdout);
  std::_Exit(EXIT_FAILURE);
}

// A fire times out after 300 ms and its reply arrives while request 17 is waiting. Taking that
// reply for the answer to 17 would give no error, and losing track of the peer's end would give a
// time-out; the test accepts neither.
TEST(Runner, ALateReplyDuringTheNextRequestNeitherEndsNorHoldsItsWait) {
  for (const bool setAndFire : {false, true}) {
    SCOPED_TRACE(setAndFire ? "a fire after a set" : "a fire");
    PeerMode mode("late-to-fire");
    auto runner = makeRunner();
    runner->start();
    runner->setTimeout(300ms);
    ZemRunner::Port *port = runner->getPublishedInputPorts().at(0);
    const std::string timedOut = errorOf([&] {
      if (setAndFire)
        runner->setPublishedInputPortValuesAndFirePublishedInputPortEvent({}, port);
      else
        runner->firePublishedInputPortEvent(port);
    });
    EXPECT_NE(timedOut.find("didn't respond within 300 ms while the runner waited for the reply to control request 15"),
              std::string::npos)
        << timedOut;
    // The fire's reply comes while the next request waits; the peer then ends
    // without answering that one.
    runner->setTimeout(10s);
    const std::string error = errorWithin(60s, [&] { peerValue(*runner, "cwd"); });
    EXPECT_NE(error.find("exited with status 4 while the runner waited for the reply to control request 17"),
              std::string::npos)
        << error;
  }
}

TEST(Runner, SettingAndFiringTogetherCarriesOutBothInOrder) {
  auto runner = makeRunner();
  runner->start();
  json_object *image = json_tokener_parse("{\"ioSurface\":9,\"pixelsWide\":2,\"pixelsHigh\":2}");
  json_object *radius = json_object_new_double(3.5);
  ZemRunner::Port *imagePort = runner->getPublishedInputPortWithName("image");
  // Set after the wait inside the callback, so it shows both that the callback ran and that its
  // wait returned without an error.
  bool carriedOutMeanwhile = false;
  runner->setPublishedInputPortValuesAndFirePublishedInputPortEvent(
      {{imagePort, image}, {runner->getPublishedInputPortWithName("BlurRadius"), radius}}, imagePort, [&] {
        // Both requests are on their way: the peer carries them out and
        // reports the event while this runs.
        runner->waitForAnyPublishedOutputPortEvent();
        carriedOutMeanwhile = true;
      });
  EXPECT_TRUE(carriedOutMeanwhile);
  EXPECT_EQ(peerValue(*runner, "BlurRadius"), "3.5");
  json_object *value = runner->getPublishedOutputPortValue(runner->getPublishedOutputPortWithName("outputImage"));
  EXPECT_EQ(jsonText(value), jsonText(image));
  json_object_put(value);
  json_object_put(image);
  json_object_put(radius);
  const std::string requests = peerValue(*runner, "requests");
  // The tail reads as set (16), fire (15), the BlurRadius query (17), the output value (18) and
  // this very query (17). The set must come before the fire, or the peer would work with old
  // values.
  EXPECT_NE(requests.find(" 16 15 17 18 17"), std::string::npos) << requests;
  // One request and its reply after the pair: each reply went to its request.
  EXPECT_EQ(peerValue(*runner, "cwd"), std::filesystem::current_path().string());
  runner->stop();
}

TEST(Runner, AFailedStartEndsTheProcessAndCannotBeRetried) {
  PeerMode mode("mute");
  auto runner = makeRunner();
  // The time-out is set before start here, because start's own wait for the first heartbeat is the
  // one that has to run out.
  runner->setTimeout(100ms);
  EXPECT_NE(errorOf([&] { runner->start(); }), "(no error)");
  // No process is left after the failure, and -1 stands for that.
  EXPECT_EQ(runner->getCompositionPid(), -1);
  // A runner can be used for one start only, even if that start failed; another attempt needs a
  // new runner.
  EXPECT_NE(errorOf([&] { runner->start(); }).find("has been started already"), std::string::npos);
  EXPECT_NE(errorOf([&] { runner->waitForAnyPublishedOutputPortEvent(); }).find("is not running"), std::string::npos);
}

TEST(Runner, StoppingAPeerThatDoesNotEndKillsIt) {
  struct Case {
    const char *mode;
    bool replied;
  };
  // The first peer answers the stop request but stays alive, the second does not even answer. Both
  // have to end by SIGKILL, and replied tells them apart.
  const Case cases[] = {{"ignore-stop", true}, {"deaf-to-stop", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    PeerMode mode(c.mode);
    auto runner = makeRunner();
    runner->start();
    // The reply is waited for the stop's own time-out and the runner's; the
    // end after a reply, for the runner's only.
    runner->setTimeout(300ms);
    const ZemRunner::Ending ending = runner->stop(1);
    EXPECT_EQ(ending.replied, c.replied);
    EXPECT_TRUE(ending.killedByRunner);
    EXPECT_TRUE(WIFSIGNALED(ending.waitStatus) && WTERMSIG(ending.waitStatus) == SIGKILL) << ending.waitStatus;
  }
}

TEST(Runner, AnOutputEventBeforeTheWaitIsNotLostAndIsTakenOnce) {
  // Declared before the runner and so destroyed after it, which keeps the promise valid for as
  // long as the observer can be called.
  std::promise<void> eventArrived;
  auto runner = makeRunner();
  runner->setTelemetryObserver([&eventArrived](const ZemRunnerMessage &message) {
    // A promise takes one value only, so this relies on the single fire below bringing a single
    // update event.
    if (message.code == ZemTelemetryPublishedOutputPortsUpdated) eventArrived.set_value();
  });
  runner->start();
  runner->firePublishedInputPortEvent(runner->getPublishedInputPortWithName("image"));
  // Waiting here first makes sure that the event is already in before the runner is asked to wait
  // for one.
  ASSERT_EQ(eventArrived.get_future().wait_for(10s), std::future_status::ready);
  runner->setTimeout(200ms);
  // The first wait returns at once with the stored event. The second finds nothing left and runs
  // into the 200 ms time-out, which shows that one event ends one wait.
  EXPECT_EQ(errorOf([&] { runner->waitForAnyPublishedOutputPortEvent(); }), "(no error)");
  EXPECT_NE(errorOf([&] { runner->waitForAnyPublishedOutputPortEvent(); }).find("didn't respond within 200 ms"),
            std::string::npos);
  runner->stop();
}

TEST(Runner, TheOutputEventThatEndsAWaitHasBeenObservedWhenTheWaitReturns) {
  // Atomic because the observer may run on another thread than the test.
  std::atomic<bool> observed{false};
  auto runner = makeRunner();
  runner->setTelemetryObserver([&observed](const ZemRunnerMessage &message) {
    if (message.code != ZemTelemetryPublishedOutputPortsUpdated) return;
    // A slow observer, as on a loaded machine.
    std::this_thread::sleep_for(300ms);
    // The flag is set only after the sleep, so a wait released before the observer returned would
    // still find it false.
    observed = true;
  });
  runner->start();
  runner->firePublishedInputPortEvent(runner->getPublishedInputPortWithName("image"));
  runner->waitForAnyPublishedOutputPortEvent();
  EXPECT_TRUE(observed);
  runner->stop();
}

TEST(Runner, TheHeartbeatIsHeardWithBothCpuTimes) {
  std::promise<ZemRunnerMessage> heartbeat;
  // Heartbeats can repeat, and setting the promise a second time would throw; later ones are
  // ignored.
  bool taken = false;
  auto runner = makeRunner();
  runner->setTelemetryObserver([&](const ZemRunnerMessage &message) {
    if (message.code == ZemTelemetryStats && !taken) {
      taken = true;
      heartbeat.set_value(message);
    }
  });
  runner->start();
  const ZemRunnerMessage message = heartbeat.get_future().get();
  // ASSERT rather than EXPECT, because the next lines index both frames.
  ASSERT_EQ(message.frames.size(), 2u);
  EXPECT_NO_THROW(ZemRunnerFrame_readUnsignedInt64(message.frames[0]));
  EXPECT_NO_THROW(ZemRunnerFrame_readUnsignedInt64(message.frames[1]));
  runner->stop();
}

TEST(Runner, ClosingThePipeEndsEachChildOnItsOwn) {
  // Two children at once: a write end that leaked into the second would keep
  // the first one's pipe open.
  auto first = makeRunner();
  auto second = makeRunner();
  first->start();
  second->start();
  // The closed pipe is the only signal given: no stop request goes to the first child before it
  // has exited with status 0.
  first->closePipeToComposition();
  const std::optional<int> status = first->waitForCompositionExit(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  // The system hands out a child's status once, so stop has to report the one that the earlier
  // wait collected.
  EXPECT_TRUE(first->stop().waitStatus == *status);
  // The second child still answers, so closing the first one's pipe did not touch it.
  EXPECT_TRUE(second->stop().replied);
}

TEST(Runner, EveryThreadThatWaitsForTheEndGetsTheChildsStatus) {
  auto runner = makeRunner();
  runner->start();
  // Declared after the runner, so on an early return the futures are destroyed first. Those from
  // std::async wait for their threads, which therefore never use a destroyed runner.
  std::vector<std::future<std::optional<int>>> waits;
  for (int i = 0; i < 4; ++i)
    waits.push_back(std::async(std::launch::async, [&] { return runner->waitForCompositionExit(10s); }));
  // Closed only after the waits are launched, so that the four threads can compete for one exit
  // status. launch::async matters for that: a deferred wait would not begin until get is called.
  runner->closePipeToComposition();
  for (auto &wait : waits) {
    const std::optional<int> status = wait.get();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "not one collected elsewhere: " << *status;
  }
  runner->stop();
}

TEST(Runner, ANullPortIsAnError) {
  auto runner = makeRunner();
  runner->start();
  EXPECT_NE(errorOf([&] { runner->firePublishedInputPortEvent(nullptr); }).find("was given no port"),
            std::string::npos);
  EXPECT_NE(errorOf([&] {
              runner->setPublishedInputPortValues({{nullptr, nullptr}});
            }).find("was given no port"),
            std::string::npos);
  EXPECT_NE(errorOf([&] {
              runner->setPublishedInputPortValuesAndFirePublishedInputPortEvent({}, nullptr);
            }).find("was given no port"),
            std::string::npos);
  // The peer lists the codes it received, so the missing 15 shows that the null port was refused
  // before a fire was sent.
  EXPECT_EQ(peerValue(*runner, "requests").find("15"), std::string::npos) << "nothing went out for them";
  runner->stop();
}

// An absent text and an empty text are different values, and a text ends at its first NUL or,
// without one, at the end of the frame.
TEST(RunnerFrames, ReadersCheckSizesAndEndTextsAtTheirNul) {
  EXPECT_EQ(ZemRunnerFrame_readText(ZemRunnerFrame_absentText()), std::nullopt);
  EXPECT_EQ(ZemRunnerFrame_readText(ZemRunnerFrame_text("")), "");
  EXPECT_EQ(ZemRunnerFrame_readText("no NUL"), "no NUL");
  // The length is given because the literal alone would stop at the NUL: three bytes go in and
  // only "a" comes out.
  EXPECT_EQ(ZemRunnerFrame_readText(std::string("a\0b", 3)), "a");
  // Any single byte but 0 should read as true; 0x7F stands for those other than 1.
  EXPECT_TRUE(ZemRunnerFrame_readBool(std::string(1, '\x7F')));
  EXPECT_NE(errorOf([] {
              ZemRunnerFrame_readBool(ZemRunnerFrame_int32(1));
            }).find("sent a 4-byte frame where a truth value of 1 bytes belongs"),
            std::string::npos);
  EXPECT_NE(errorOf([] { ZemRunnerFrame_readUnsignedInt64(""); }).find("0-byte frame"), std::string::npos);
  EXPECT_NE(errorOf([] {
              ZemRunnerMessage_frame({18, {}}, 0);
            }).find("message 18 has 0 data frames"),
            std::string::npos);
}

}  // namespace
