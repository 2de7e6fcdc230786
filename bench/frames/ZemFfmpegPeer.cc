/*
 * Measures how fast an ffmpeg child process puts copies of one image through a filter graph. A
 * writer thread feeds raw frames to the child's standard input while the calling thread polls its
 * output and error pipes, noting when each full frame has arrived. The rate comes from those
 * arrival times, so the child's start-up does not count. Both directions must run at once:
 * otherwise full pipes would leave each process waiting for the other.
 */
#include "bench/frames/ZemFfmpegPeer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

extern char **environ;

// Four copies of the frame are made: three are blurred and coloured, the fourth is screened over
// their mix. The two half-opacity blends weight the [a3] branch 0.5 and [a1] and [a2] 0.25 each.
// The final rgba format keeps 4 bytes per pixel, on which the frame count relies.
const char *const ZemFfmpegPeer_filterGraph =
    "[0:v]format=yuva444p,split=4[s1][s2][s3][s4];"
    "[s1]dblur=angle=40:radius=5,eq=contrast=2:gamma_r=1.2:gamma_b=0.8[a1];"
    "[s2]dblur=angle=300:radius=5,eq=contrast=2:gamma_r=0.8:gamma_b=1.2[a2];"
    "[s3]dblur=angle=160:radius=5,eq=contrast=2:gamma_g=0.8[a3];"
    "[a2][a1]blend=all_mode=normal:all_opacity=0.5[b1];"
    "[a3][b1]blend=all_mode=normal:all_opacity=0.5[b2];"
    "[s4][b2]blend=all_mode=screen:all_opacity=0.5,format=rgba";

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTimePerFrame = std::chrono::minutes(1);

// One pipe; each end closed once, here or by whoever took it.
class Pipe {
 public:
  Pipe() {
    // O_CLOEXEC keeps the child from inheriting these descriptors beyond the copies made as 0, 1
    // and 2. If it held the write end of its own input, it would never see the end of that input.
    if (pipe2(ends, O_CLOEXEC) != 0) ends[0] = ends[1] = -1;
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe &) = delete;
  Pipe &operator=(const Pipe &) = delete;

  bool isOpen() const { return ends[0] >= 0; }
  int read() const { return ends[0]; }
  int write() const { return ends[1]; }
  void closeRead() { closeEnd(0); }
  void closeWrite() { closeEnd(1); }
  // The write end, for its taker to close.
  int takeWrite() {
    const int end = ends[1];
    // Forgetting the number stops the destructor from closing it a second time, when it might
    // already belong to another file.
    ends[1] = -1;
    return end;
  }

 private:
  void closeEnd(int end) {
    if (ends[end] >= 0) close(ends[end]);
    ends[end] = -1;
  }
  int ends[2];
};

// Options before -i describe the input and those after it the output. -nostdin stops ffmpeg from
// reading commands out of the pipe that carries the pixels, and the frame rate only sets
// timestamps; it does not slow the run.
std::vector<std::string> argumentsFor(const ZemHostImage &frame) {
  return {"ffmpeg",       "-hide_banner", "-nostdin",
          "-loglevel",    "error",        "-f",
          "rawvideo",     "-pix_fmt",     "rgba",
          "-video_size",  std::to_string(frame.width) + "x" + std::to_string(frame.height),
          "-framerate",   "30",           "-i",
          "pipe:0",       "-filter_complex", ZemFfmpegPeer_filterGraph,
          "-f",           "rawvideo",     "-pix_fmt",
          "rgba",         "pipe:1"};
}

// The frame's rows from the top.
std::vector<uint8_t> topRowFirst(const ZemHostImage &frame) {
  // Needs pixels to hold width * height * 4 bytes without padding, stored from the bottom row up:
  // with height 3, output row 0 is source row 2.
  const size_t row = size_t(frame.width) * 4;
  std::vector<uint8_t> pixels(frame.pixels.size());
  for (size_t y = 0; y < frame.height; ++y)
    memcpy(pixels.data() + y * row, frame.pixels.data() + (frame.height - 1 - y) * row, row);
  return pixels;
}

// Writes count copies of pixels to descriptor, then closes it; stops early
// when the reader has gone.
void writeFrames(int descriptor, const std::vector<uint8_t> &pixels, int count) {
  // A reader that ended makes write fail with EPIPE rather than signal.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  // Affects only the calling thread, so this must run on the writer's own thread and leaves the
  // rest of the process as it was.
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  for (int frame = 0; frame < count; ++frame)
    for (size_t written = 0; written < pixels.size();) {
      // A pipe may accept only part of the data, so written advances by what was taken and the
      // next call goes on from there.
      const ssize_t wrote = ::write(descriptor, pixels.data() + written, pixels.size() - written);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        close(descriptor);
        return;
      }
      written += size_t(wrote);
    }
  // End of input tells ffmpeg to finish its last frames and exit.
  close(descriptor);
}

std::string firstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

}  // namespace

// Needs a frame with pixels, because its byte size is a divisor below, and a count of at least 2,
// because a rate needs an interval; a smaller count ends in an error text.
ZemFfmpegPeerRun ZemFfmpegPeer_run(const ZemHostImage &frame, int count) {
  ZemFfmpegPeerRun run;
  Pipe in, out, err;
  if (!in.isOpen() || !out.isOpen() || !err.isOpen()) {
    run.error = std::string("cannot make pipes for ffmpeg: ") + strerror(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read(), 0);
  posix_spawn_file_actions_adddup2(&actions, out.write(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write(), 2);
  const std::vector<std::string> arguments = argumentsFor(frame);
  std::vector<char *> argv;
  // The pointers borrow from arguments, which must stay alive and unchanged until the spawn has
  // returned.
  for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The error number is the return value; errno is not the place to look.
  const int failure = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) {
    run.error = failure == ENOENT ? std::string("ffmpeg is not installed (scripts/setup.sh installs it)")
                                  : std::string("cannot start ffmpeg: ") + strerror(failure);
    return run;
  }
  // The child's ends must be closed here too. A write end left open would keep the reads below
  // from ever reaching the end, and an open read end would keep the writer from noticing that
  // ffmpeg has gone.
  in.closeRead();
  out.closeWrite();
  err.closeWrite();

  const std::vector<uint8_t> pixels = topRowFirst(frame);
  // The thread owns and closes the write end but only refers to pixels, which therefore has to
  // outlive the join below.
  std::thread writer(writeFrames, in.takeWrite(), std::cref(pixels), count);

  const size_t frameBytes = pixels.size();
  // One minute more than the frames themselves get: 10 frames may take 11 minutes.
  const Clock::time_point deadline = Clock::now() + kTimePerFrame * (count + 1);
  std::vector<Clock::time_point> arrivals;
  std::vector<uint8_t> buffer(1 << 20);
  std::string messages;
  size_t received = 0;
  bool killed = false;
  pollfd descriptors[2] = {{out.read(), POLLIN, 0}, {err.read(), POLLIN, 0}};
  while (descriptors[0].fd >= 0 || descriptors[1].fd >= 0) {
    if (Clock::now() >= deadline && !killed) {
      // The loop goes on after the kill, since the child's death closes its pipes and the reads
      // then end normally.
      kill(pid, SIGKILL);
      killed = true;
    }
    // The one-second limit makes the deadline get checked even when ffmpeg is silent.
    const int ready = poll(descriptors, 2, 1000);
    if (ready < 0 && errno != EINTR) break;
    for (pollfd &descriptor : descriptors) {
      if (descriptor.fd < 0 || !(descriptor.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(descriptor.fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // poll ignores negative descriptors, and the loop ends once both are negative. The Pipe
        // still owns the descriptor and closes it.
        descriptor.fd = -1;
        continue;
      }
      if (descriptor.fd == err.read()) {
        // Error output is read to its end even when no longer kept, because a full pipe would
        // block ffmpeg.
        if (messages.size() < 4096) messages.append(reinterpret_cast<const char *>(buffer.data()), size_t(got));
        continue;
      }
      // Reads do not line up with frames, so frames are counted in bytes: at 1280x720 a frame has
      // 3686400, and 8000000 received bytes make two arrivals.
      received += size_t(got);
      while (arrivals.size() < received / frameBytes) arrivals.push_back(Clock::now());
    }
  }
  writer.join();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  // Tested first because a killed process would also count as a failed one.
  if (killed) {
    run.error = "ffmpeg took longer than a minute a frame and was killed";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.error = "ffmpeg failed: " + (messages.empty() ? std::string("no message") : firstLine(messages));
  } else if (arrivals.size() < size_t(count) || count < 2) {
    run.error = "ffmpeg gave " + std::to_string(arrivals.size()) + " of " + std::to_string(count) + " frames";
  } else {
    // The span from first to last arrival covers count - 1 intervals: 61 frames over 2 seconds
    // give 30 per second.
    const double seconds = std::chrono::duration<double>(arrivals.back() - arrivals.front()).count();
    run.framesPerSecond = seconds > 0 ? double(count - 1) / seconds : 0;
  }
  return run;
}
