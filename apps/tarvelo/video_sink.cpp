#include "video_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/write_error.h"

extern char** environ;

namespace tarvelo::cli {
namespace {

// 0x00RRGGBB words as bytes in memory, in ffmpeg's pixel format names.
constexpr const char* kRawPixelFormat =
    std::endian::native == std::endian::little ? "bgr0" : "0rgb";

namespace fs = std::filesystem;

// A new file in the user's temporary folder, named from `pattern` ("…XXXXXX" + suffix),
// opened for writing; -1 when none can be made.
int MakeTempFile(const char* stem, const char* suffix, std::string* path) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "-XXXXXX" + suffix;
  const int fd = ::mkstemps(name.data(), int(std::strlen(suffix)));
  if (fd >= 0) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    *path = name;
  }
  return fd;
}

// The last line of what ffmpeg said, for a one-line error; empty when it said nothing.
std::string LastLine(int fd) {
  if (fd < 0) return "";
  std::string text;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  const std::size_t nl = text.find_last_of("\r\n");
  std::string line = nl == std::string::npos ? text : text.substr(nl + 1);
  if (line.size() > 200) line = line.substr(0, 200) + "…";
  return line;
}

const char* X264Preset(const std::string& p) {
  for (const char* name : kVideoPresets)
    if (p == name) return name;
  return "ultrafast";
}

// VP9's speed for an x264 preset name: the realtime mode for the fast presets, so WebM keeps
// pace with rendering as H.264 does, and the "good" mode at slower settings.
std::vector<std::string> Vp9Speed(const std::string& preset) {
  static const char* const kCpuUsed[] = {"8", "8", "8", "6", "5", "4", "2", "1", "0"};
  int i = 2;
  for (int k = 0; k < 9; ++k)
    if (preset == kVideoPresets[k]) i = k;
  return {"-deadline", i <= 2 ? "realtime" : "good", "-cpu-used", kCpuUsed[i], "-row-mt", "1"};
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

class VideoSink final : public FrameSink {
 public:
  VideoSink(std::string path, VideoContainer container, VideoSound sound,
            const VideoOptions& options)
      : path_(std::move(path)), container_(container), sound_(std::move(sound)), options_(options) {
    tempVideo_ = path_ + ".tmp-" + std::to_string(getpid());
  }
  ~VideoSink() override {
    if (!finished_) Abort();
    if (log_ >= 0) ::close(log_);
  }

  bool Begin(const SinkFormat& f, std::string* error) override {
    format_ = f;
    // A folder that is missing or read-only is told in our words, before ffmpeg starts.
    fs::path dir = fs::path(path_).parent_path();
    if (dir.empty()) dir = ".";
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
      *error = "cannot write '" + path_ + "': " + std::strerror(errno);
      return false;
    }
    RemoveDeadLeftovers(path_);
    const bool withAudio =
        sound_.read && sound_.frames > 0 && sound_.sampleRate > 0 && sound_.channels > 0;

    const bool webm = container_ == VideoContainer::kWebM;
    std::vector<std::string> args = {"ffmpeg",
                                     "-hide_banner",
                                     "-nostats",
                                     "-loglevel",
                                     options_.verbose ? "info" : "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     kRawPixelFormat,
                                     "-video_size",
                                     std::to_string(f.width) + "x" + std::to_string(f.height),
                                     "-framerate",
                                     std::to_string(f.fps),
                                     "-i",
                                     "pipe:0"};
    // "file:" keeps a name with a colon or a leading dash a plain file name.
    if (withAudio)
      args.insert(args.end(), {"-f", "wav", "-i", "pipe:3", "-map", "0:v:0", "-map", "1:a:0"});
    if (f.width % 2 || f.height % 2)
      args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"});
    const int crf = options_.crf >= 0 ? options_.crf : webm ? 32 : 18;
    if (webm) {
      args.insert(args.end(), {"-c:v", "libvpx-vp9", "-crf", std::to_string(crf), "-b:v", "0"});
      for (const std::string& a : Vp9Speed(options_.preset)) args.push_back(a);
    } else {
      args.insert(args.end(), {"-c:v", "libx264", "-preset", X264Preset(options_.preset), "-crf",
                               std::to_string(crf)});
    }
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-r", std::to_string(f.fps)});
    if (withAudio) {
      if (webm)
        args.insert(args.end(), {"-c:a", "libopus", "-b:a", "160k"});
      else
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    }
    args.insert(args.end(), {"-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a",
                             "+bitexact", "-map_metadata", "-1"});
    switch (container_) {
      case VideoContainer::kMp4:
        args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
        break;
      case VideoContainer::kMov:
        args.insert(args.end(), {"-movflags", "+faststart", "-f", "mov"});
        break;
      case VideoContainer::kMkv:
        args.insert(args.end(), {"-f", "matroska"});
        break;
      case VideoContainer::kWebM:
        args.insert(args.end(), {"-f", "webm"});
        break;
    }
    args.push_back("file:" + tempVideo_);
    return Spawn(args, withAudio, error);
  }

  bool Write(int, const FrameView& v, std::string* error) override {
    if (pipe_ < 0) {
      *error = "the video encoder is not running";
      return false;
    }
    for (int y = 0; y < v.height; ++y) {
      if (!WriteAll(pipe_, v.pixels + std::ptrdiff_t(y) * v.pitch, std::size_t(v.width) * 4)) {
        const std::string failure = Reap();
        *error = OutOfSpace() ? CannotWrite(path_, ENOSPC)
                              : "the ffmpeg program stopped taking frames" + failure;
        return false;
      }
    }
    return true;
  }

  bool End(std::string* error) override {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
    const std::string failure = Reap();
    StopSound();
    if (!failure.empty()) {
      const std::string said = LastLine(log_);
      *error = OutOfSpace() ? CannotWrite(path_, ENOSPC)
                            : "ffmpeg could not make the video" + failure +
                                  (said.empty() ? "" : ": " + said);
      std::remove(tempVideo_.c_str());
      return false;
    }
    if (std::rename(tempVideo_.c_str(), path_.c_str()) != 0) {
      *error = "cannot write '" + path_ + "': " + std::strerror(errno);
      std::remove(tempVideo_.c_str());
      return false;
    }
    finished_ = true;
    return true;
  }

  void Abort() override {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      Reap();
    }
    StopSound();
    std::remove(tempVideo_.c_str());
    if (finished_) std::remove(path_.c_str());
    finished_ = false;
  }

 private:
  // Hands the sound from its start, for as long as the video lasts, to ffmpeg as 16-bit WAV
  // through `fd`, then closes it. Runs on its own thread: ffmpeg takes sound and frames as it
  // needs them, and stops taking sound (the write fails) when it is stopped.
  static void FeedSound(int fd, VideoSound sound, std::uint64_t frames) {
    const std::uint64_t dataBytes = frames * std::uint64_t(sound.channels) * 2;
    auto le = [](unsigned char* at, std::uint64_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
    };
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0,   0,  0, 0, 'W', 'A', 'V',
                                'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,   1,   0};
    // Past 4 GiB the sizes saturate; ffmpeg then reads to the end of the stream.
    le(header + 4, std::min<std::uint64_t>(36 + dataBytes, 0xFFFFFFFFu), 4);
    le(header + 22, std::uint64_t(sound.channels), 2);
    le(header + 24, std::uint64_t(sound.sampleRate), 4);
    le(header + 28, std::uint64_t(sound.sampleRate) * std::uint64_t(sound.channels) * 2, 4);
    le(header + 32, std::uint64_t(sound.channels) * 2, 2);
    le(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    le(header + 40, std::min<std::uint64_t>(dataBytes, 0xFFFFFFFFu - 36), 4);
    bool ok = WriteAll(fd, header, sizeof header);
    std::vector<std::int16_t> piece(std::size_t(4096) * std::size_t(sound.channels));
    std::vector<unsigned char> bytes(piece.size() * 2);
    for (std::uint64_t done = 0; ok && done < frames;) {
      const std::size_t want = std::size_t(std::min<std::uint64_t>(4096, frames - done));
      const std::size_t got = sound.read(piece.data(), want);
      if (got == 0) break;  // the sound ended early: ffmpeg takes what came
      const std::size_t samples = got * std::size_t(sound.channels);
      for (std::size_t i = 0; i < samples; ++i) le(&bytes[i * 2], std::uint16_t(piece[i]), 2);
      ok = WriteAll(fd, bytes.data(), samples * 2);
      done += got;
    }
    ::close(fd);
  }

  void StopSound() {
    if (soundThread_.joinable()) soundThread_.join();
  }

  bool Spawn(const std::vector<std::string>& args, bool withSound, std::string* error) {
    int fds[2], soundFds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      *error = std::string("cannot make a pipe: ") + std::strerror(errno);
      return false;
    }
    if (withSound && ::pipe2(soundFds, O_CLOEXEC) != 0) {
      *error = std::string("cannot make a pipe: ") + std::strerror(errno);
      ::close(fds[0]);
      ::close(fds[1]);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    if (withSound) posix_spawn_file_actions_adddup2(&actions, soundFds[0], 3);
    // Standard output may carry the raw frames; ffmpeg must not write there.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // ffmpeg's own lines are kept aside (the last one goes into our error line if it fails)
    // unless the user asked to see them.
    if (!options_.verbose) {
      std::string logPath;
      log_ = MakeTempFile("tarvelo-ffmpeg", ".log", &logPath);
      if (log_ >= 0) {
        ::unlink(logPath.c_str());
        posix_spawn_file_actions_adddup2(&actions, log_, STDERR_FILENO);
      } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
      }
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group: Ctrl+C reaches only us, and we stop ffmpeg and clean up.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "ffmpeg", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (soundFds[0] >= 0) ::close(soundFds[0]);
    if (rc != 0) {
      ::close(fds[1]);
      if (soundFds[1] >= 0) ::close(soundFds[1]);
      pid_ = -1;
      *error = rc == ENOENT ? "the ffmpeg program is needed for video (install the ffmpeg package)"
                            : std::string("cannot start ffmpeg: ") + std::strerror(rc);
      return false;
    }
    pipe_ = fds[1];
    if (withSound) {
      const std::uint64_t videoFrames = std::uint64_t(format_.frames) *
                                        std::uint64_t(sound_.sampleRate) /
                                        std::uint64_t(format_.fps);
      // The thread owns its end of the pipe; a write it is blocked in ends when ffmpeg
      // ends, so ffmpeg is reaped (or stopped) before the thread is joined.
      soundThread_ = std::thread(&VideoSink::FeedSound, soundFds[1], sound_,
                                 std::min(sound_.frames, videoFrames));
    }
    return true;
  }

  // Waits for ffmpeg; "" when it succeeded, else a reason starting with a separator.
  std::string Reap() {
    if (pid_ <= 0) return "";
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (WIFEXITED(status))
      return " (ffmpeg exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    return " (ffmpeg ended by signal " + std::to_string(WTERMSIG(status)) + ")";
  }

  // True when ffmpeg failed for want of room: it said so, or the output's file system has
  // no free block left (its messages are not kept with --verbose).
  bool OutOfSpace() const {
    if (log_ >= 0) {
      std::string text;
      char buf[4096];
      ::lseek(log_, 0, SEEK_SET);
      for (ssize_t n; (n = ::read(log_, buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
      if (text.find(std::strerror(ENOSPC)) != std::string::npos) return true;
    }
    fs::path dir = fs::path(path_).parent_path();
    if (dir.empty()) dir = ".";
    struct statvfs st {};
    return ::statvfs(dir.c_str(), &st) == 0 && st.f_bavail == 0;
  }

  std::string path_, tempVideo_;
  VideoContainer container_;
  VideoSound sound_;
  std::thread soundThread_;
  VideoOptions options_;
  int log_ = -1;
  SinkFormat format_;
  pid_t pid_ = -1;
  int pipe_ = -1;
  bool finished_ = false;
};

}  // namespace

OutputChoice ChooseOutput(const std::string& path) {
  OutputChoice c;
  std::error_code ec;
  if (path.empty()) return c;
  if (path.back() == '/' || fs::is_directory(path, ec)) {
    c.kind = OutputChoice::kFolder;
    return c;
  }
  const std::string ext = fs::path(path).extension().string();
  if (ext.empty()) {
    c.kind = OutputChoice::kFolder;
    return c;
  }
  static const struct {
    const char* ext;
    VideoContainer container;
  } kVideo[] = {{".mp4", VideoContainer::kMp4},
                {".mkv", VideoContainer::kMkv},
                {".webm", VideoContainer::kWebM},
                {".mov", VideoContainer::kMov}};
  for (const auto& v : kVideo) {
    if (strcasecmp(ext.c_str(), v.ext) == 0) {
      c.kind = OutputChoice::kVideo;
      c.container = v.container;
    }
  }
  return c;
}

bool IsVideoPreset(const std::string& name) {
  for (const char* p : kVideoPresets)
    if (name == p) return true;
  return false;
}

int MaxCrf(VideoContainer container) {
  return container == VideoContainer::kWebM ? 63 : 51;
}

int RemoveDeadLeftovers(const std::string& output) {
  const fs::path out(output);
  const std::string prefix = out.filename().string() + ".tmp-";
  fs::path dir = out.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  int removed = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = name.substr(prefix.size());
    if (rest.size() > 4 && rest.compare(rest.size() - 4, 4, ".wav") == 0)
      rest.resize(rest.size() - 4);
    if (rest.empty() || rest.size() > 9 ||
        !std::all_of(rest.begin(), rest.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      continue;
    const pid_t pid = pid_t(std::stol(rest));
    if (pid <= 0 || pid == getpid()) continue;
    // Only a process that is gone for certain; one we may not signal is still alive.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    if (it->is_regular_file(ec) && ::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::unique_ptr<FrameSink> MakeVideoSink(const std::string& path, VideoContainer container,
                                         VideoSound sound, const VideoOptions& options) {
  return std::make_unique<VideoSink>(path, container, std::move(sound), options);
}

std::unique_ptr<FrameSink> MakeVideoSink(const std::string& path, VideoContainer container,
                                         const AudioClip* clip, const VideoOptions& options) {
  return MakeVideoSink(path, container, ClipVideoSound(clip), options);
}

VideoSound ClipVideoSound(const AudioClip* clip) {
  VideoSound s;
  if (!clip || clip->channels <= 0) return s;
  s.sampleRate = clip->sampleRate;
  s.channels = clip->channels;
  s.frames = clip->frames();
  auto at = std::make_shared<std::size_t>(0);
  s.read = [clip, at](std::int16_t* out, std::size_t count) {
    const std::size_t n = std::min(count, clip->frames() - std::min(*at, clip->frames()));
    std::copy_n(clip->samples.begin() + std::ptrdiff_t(*at * std::size_t(clip->channels)),
                n * std::size_t(clip->channels), out);
    *at += n;
    return n;
  };
  return s;
}

}  // namespace tarvelo::cli
