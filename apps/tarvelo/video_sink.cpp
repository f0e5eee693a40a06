#include "video_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace tarvelo::cli {
namespace {

// 0x00RRGGBB words as bytes in memory, in ffmpeg's pixel format names.
constexpr const char* kRawPixelFormat =
    std::endian::native == std::endian::little ? "bgr0" : "0rgb";

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() > n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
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
  VideoSink(std::string path, const AudioClip* clip) : path_(std::move(path)), clip_(clip) {
    const std::string tag = ".tmp-" + std::to_string(getpid());
    tempVideo_ = path_ + tag;
    tempAudio_ = path_ + tag + ".wav";
  }
  ~VideoSink() override {
    if (!finished_) Abort();
  }

  bool Begin(const SinkFormat& f, std::string* error) override {
    format_ = f;
    const bool withAudio = clip_ && clip_->frames() > 0 && clip_->sampleRate > 0;
    if (withAudio && !WriteAudio(error)) return false;

    std::vector<std::string> args = {
        "ffmpeg",      "-hide_banner",
        "-nostats",    "-loglevel",
        "error",       "-y",
        "-f",          "rawvideo",
        "-pix_fmt",    kRawPixelFormat,
        "-video_size", std::to_string(f.width) + "x" + std::to_string(f.height),
        "-framerate",  std::to_string(f.fps),
        "-i",          "pipe:0"};
    // "file:" keeps a name with a colon or a leading dash a plain file name.
    if (withAudio)
      args.insert(args.end(), {"-i", "file:" + tempAudio_, "-map", "0:v:0", "-map", "1:a:0"});
    if (f.width % 2 || f.height % 2)
      args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt",
                             "yuv420p", "-r", std::to_string(f.fps)});
    if (withAudio) args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    args.insert(args.end(), {"-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a",
                             "+bitexact", "-map_metadata", "-1", "-movflags", "+faststart", "-f",
                             "mp4", "file:" + tempVideo_});
    return Spawn(args, error);
  }

  bool Write(int, const FrameView& v, std::string* error) override {
    if (pipe_ < 0) {
      *error = "the video encoder is not running";
      return false;
    }
    for (int y = 0; y < v.height; ++y) {
      if (!WriteAll(pipe_, v.pixels + std::ptrdiff_t(y) * v.pitch, std::size_t(v.width) * 4)) {
        *error = "the ffmpeg program stopped taking frames" + Reap();
        return false;
      }
    }
    return true;
  }

  bool End(std::string* error) override {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
    const std::string failure = Reap();
    std::remove(tempAudio_.c_str());
    if (!failure.empty()) {
      *error = "ffmpeg could not make the video" + failure;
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
    std::remove(tempAudio_.c_str());
    std::remove(tempVideo_.c_str());
    if (finished_) std::remove(path_.c_str());
    finished_ = false;
  }

 private:
  // The sound from the clip's start for as long as the video lasts, as 16-bit WAV.
  bool WriteAudio(std::string* error) {
    const std::uint64_t videoFrames = std::uint64_t(format_.frames) *
                                      std::uint64_t(clip_->sampleRate) / std::uint64_t(format_.fps);
    const std::size_t frames = std::size_t(std::min<std::uint64_t>(clip_->frames(), videoFrames));
    SF_INFO info{};
    info.samplerate = clip_->sampleRate;
    info.channels = clip_->channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(tempAudio_.c_str(), SFM_WRITE, &info);
    if (!f) {
      *error =
          "cannot write the sound for the video beside '" + path_ + "': " + sf_strerror(nullptr);
      return false;
    }
    const sf_count_t n = sf_writef_short(f, clip_->samples.data(), sf_count_t(frames));
    sf_close(f);
    if (n != sf_count_t(frames)) {
      *error = "cannot write the sound for the video beside '" + path_ + "'";
      std::remove(tempAudio_.c_str());
      return false;
    }
    return true;
  }

  bool Spawn(const std::vector<std::string>& args, std::string* error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      *error = std::string("cannot make a pipe: ") + std::strerror(errno);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    // Standard output may carry the raw frames; ffmpeg must not write there.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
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
    if (rc != 0) {
      ::close(fds[1]);
      pid_ = -1;
      std::remove(tempAudio_.c_str());
      *error = rc == ENOENT ? "the ffmpeg program is needed for video (install the ffmpeg package)"
                            : std::string("cannot start ffmpeg: ") + std::strerror(rc);
      return false;
    }
    pipe_ = fds[1];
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

  std::string path_, tempVideo_, tempAudio_;
  const AudioClip* clip_;
  SinkFormat format_;
  pid_t pid_ = -1;
  int pipe_ = -1;
  bool finished_ = false;
};

}  // namespace

bool IsVideoPath(const std::string& path) {
  return EndsWithNoCase(path, ".mp4");
}

std::unique_ptr<FrameSink> MakeVideoSink(const std::string& path, const AudioClip* clip) {
  return std::make_unique<VideoSink>(path, clip);
}

}  // namespace tarvelo::cli
