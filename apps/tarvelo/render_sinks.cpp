/*
 * Takes finished frames and stores them, either as numbered PNG files in a folder or as raw bytes
 * on a file descriptor; MultiSink passes each call on to several sinks in turn. The caller runs
 * Begin, then Write for each frame, then End, and calls Abort when one of them fails. The PNG sink
 * remembers the files and folders it made so that Abort can remove them, even after its own End
 * has succeeded. The raw sink has nothing to undo, as bytes already sent cannot be called back.
 */
#include "tarvelo/render_sinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/png_writer.h"
#include "common/write_error.h"

namespace tarvelo::cli {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& p) {
  std::string q(1, '\'');
  q += p.string();
  q += '\'';
  return q;
}

// Writes each frame under a temporary name and renames it into place, so a frame's final name
// never shows a half-written picture. written_ and created_ record what this run made and are all
// that Abort removes.
class PngSequenceSink final : public FrameSink {
 public:
  PngSequenceSink(std::string folder, FramesInFolder old) : folder_(std::move(folder)), old_(old) {}
  ~PngSequenceSink() override = default;

  // The folder comes first, since looking for old frames needs one that can be read.
  bool Begin(const SinkFormat&, std::string* error) override {
    return MakeFolder(error) && ClearOldFrames(error);
  }

  bool Write(int index, const FrameView& frame, std::string* error) override {
    char name[32];
    // Five digits is a minimum: index 12 gives frame_00012.png and index 100000 gives
    // frame_100000.png.
    std::snprintf(name, sizeof name, "frame_%05d.png", index);
    const fs::path final = folder_ / name;
    // The temporary name is new (O_EXCL) and never followed through a link, so a name left
    // from an interrupted run or planted in a shared folder cannot redirect the write.
    fs::path temp;
    int fd = -1;
    // Only a name already taken is worth another try with the next number. Any other error would
    // come back each time, so it ends the loop at once.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
      std::string tempName(1, '.');
      tempName += name;
      // The leading dot and the .tmp ending keep a leftover temporary file from passing
      // IsFrameFileName.
      tempName += '.' + std::to_string(getpid()) + '-' + std::to_string(attempt) + ".tmp";
      temp = folder_ / tempName;
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      *error = "cannot write in folder " + Quoted(folder_) + ": " + std::strerror(errno);
      return false;
    }
    std::FILE* out = ::fdopen(fd, "wb");
    if (!out) {
      // Saved first, because close and unlink may change errno before the message is built.
      const int e = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      *error = "cannot write " + Quoted(temp) + ": " + std::strerror(e);
      return false;
    }
    std::string pngError;
    bool ok = WritePng(out, frame.pixels, frame.width, frame.height, frame.pitch, &pngError);
    errno = 0;
    if (ok && std::fflush(out) != 0) ok = false;
    const int writeErrno = errno;
    // fclose runs even after a failure, since it also closes fd. Its result counts too, as a write
    // error may show up only at the close.
    if (std::fclose(out) != 0 && ok) ok = false;
    // The temporary file is in the same folder as the final name, so the rename stays within one
    // file system and replaces the name in a single step.
    if (ok && ::rename(temp.c_str(), final.c_str()) != 0) {
      const int e = errno;
      ::unlink(temp.c_str());
      *error = "cannot write " + Quoted(final) + ": " + std::strerror(e);
      return false;
    }
    if (!ok) {
      const int e = writeErrno ? writeErrno : errno;
      ::unlink(temp.c_str());
      *error = "cannot write " + Quoted(final) + ": " +
               (pngError.empty() ? WriteErrorText(e) : pngError);
      return false;
    }
    // Recorded only after the rename, so Abort never removes a file this run did not put there.
    written_.push_back(final);
    return true;
  }

  // Every frame is already in place. The lists are kept: if a sink after this one fails to
  // finish, the run has failed after all and Abort still removes the frames.
  bool End(std::string*) override { return true; }

  // Files go before folders, because rmdir works only on an empty folder. Clearing both lists
  // makes a second call do nothing. Old frames removed by ClearOldFrames are not brought back.
  void Abort() override {
    for (const fs::path& p : written_) ::unlink(p.c_str());
    written_.clear();
    // Innermost first; rmdir leaves a folder alone if anything else has appeared in it.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) ::rmdir(it->c_str());
    created_.clear();
  }

 private:
  // Creates the folder and any missing parents, remembering each one made here.
  bool MakeFolder(std::string* error) {
    // Filled from the innermost folder outwards: for "out/frames" with neither there it holds
    // "out/frames", then "out". The loop below creates them in reverse, parents first.
    std::vector<fs::path> missing;
    std::error_code ec;
    fs::path p = folder_.lexically_normal();
    // "out/frames/" names the same folder as "out/frames".
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    if (p.empty()) p = ".";
    while (!p.empty()) {
      const fs::file_status st = fs::status(p, ec);
      // status follows links, so a link to a folder is accepted as a folder.
      if (st.type() == fs::file_type::directory) break;
      if (st.type() != fs::file_type::not_found) {
        *error = "cannot use " + Quoted(p) +
                 " as output folder: " + (ec ? ec.message() : std::string("not a folder"));
        return false;
      }
      missing.push_back(p);
      const fs::path parent = p.parent_path();
      // A root is its own parent, so without this test the walk up would never end.
      if (parent == p) break;
      p = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (::mkdir(it->c_str(), 0777) != 0) {
        *error = "cannot create folder " + Quoted(*it) + ": " + std::strerror(errno);
        return false;
      }
      // Noted one at a time, so if a later mkdir fails Abort still removes the folders already
      // made.
      created_.push_back(*it);
    }
    if (::access(folder_.c_str(), W_OK | X_OK) != 0) {
      *error = "cannot write in folder " + Quoted(folder_) + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

  // Frames of an earlier run: refused, or removed when the user asked to replace them.
  bool ClearOldFrames(std::string* error) {
    // The names are collected before anything is removed, so that a refusal can give their number
    // and leave the folder untouched.
    std::vector<fs::path> old;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
      if (IsFrameFileName(it->path().filename().string())) old.push_back(it->path());
    if (ec) {
      *error = "cannot read folder " + Quoted(folder_) + ": " + ec.message();
      return false;
    }
    if (old.empty()) return true;
    if (old_ == FramesInFolder::kRefuse) {
      *error = "folder " + Quoted(folder_) + " already holds " + std::to_string(old.size()) +
               " frame files of an earlier render; give --overwrite to replace them";
      return false;
    }
    for (const fs::path& p : old) {
      // A frame that has vanished in the meantime is as good as removed.
      if (::unlink(p.c_str()) != 0 && errno != ENOENT) {
        *error = "cannot remove " + Quoted(p) + ": " + std::strerror(errno);
        return false;
      }
    }
    return true;
  }

  fs::path folder_;
  FramesInFolder old_;
  std::vector<fs::path> written_;
  std::vector<fs::path> created_;
};

class RawSink final : public FrameSink {
 public:
  explicit RawSink(int fd) : fd_(fd) {}

  // Sizes the buffer once, so that writing frames of the announced size allocates nothing more.
  bool Begin(const SinkFormat& format, std::string*) override {
    bytes_.resize(std::size_t(format.width) * std::size_t(format.height) * 4);
    return true;
  }

  bool Write(int, const FrameView& frame, std::string* error) override {
    const std::size_t need = std::size_t(frame.width) * std::size_t(frame.height) * 4;
    if (bytes_.size() != need) bytes_.resize(need);
    unsigned char* b = bytes_.data();
    for (int y = 0; y < frame.height; ++y) {
      // Rows lie pitch pixels apart, which may be more than the width; only the visible part is
      // copied, so the output rows follow each other without gaps.
      const std::uint32_t* src = frame.pixels + std::ptrdiff_t(y) * frame.pitch;
      for (int x = 0; x < frame.width; ++x) {
        // Shifts fix the byte order as lowest first whatever the machine: 0x11223344 goes out as
        // 44 33 22 11.
        const std::uint32_t p = src[x];
        *b++ = static_cast<unsigned char>(p);
        *b++ = static_cast<unsigned char>(p >> 8);
        *b++ = static_cast<unsigned char>(p >> 16);
        *b++ = static_cast<unsigned char>(p >> 24);
      }
    }
    // write may take only part of the data, as on a pipe, so the loop goes on from the first byte
    // not yet taken.
    std::size_t done = 0;
    while (done < need) {
      const ssize_t n = ::write(fd_, bytes_.data() + done, need - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *error = std::string("cannot write raw frames to the output: ") +
                 (n < 0 ? std::strerror(errno) : "nothing written");
        return false;
      }
      done += std::size_t(n);
    }
    return true;
  }

  bool End(std::string*) override { return true; }
  void Abort() override {}

 private:
  // Borrowed: the sink never closes it.
  int fd_;
  std::vector<unsigned char> bytes_;
};

}  // namespace

std::unique_ptr<FrameSink> MakePngSequenceSink(const std::string& folder, FramesInFolder old) {
  return std::make_unique<PngSequenceSink>(folder, old);
}

bool IsFrameFileName(const std::string& name) {
  constexpr std::size_t kPrefix = 6, kSuffix = 4;  // "frame_", ".png"
  if (name.size() < kPrefix + 5 + kSuffix || name.compare(0, kPrefix, "frame_") != 0 ||
      name.compare(name.size() - kSuffix, kSuffix, ".png") != 0)
    return false;
  // The length test above leaves at least five characters between prefix and suffix, so this loop
  // never passes a name without digits.
  for (std::size_t i = kPrefix; i < name.size() - kSuffix; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

std::unique_ptr<FrameSink> MakeRawSink(int fd) {
  return std::make_unique<RawSink>(fd);
}

// Stops at the first sink that fails, leaving those after it not begun. Nothing is undone here;
// that is left to the caller's Abort.
bool MultiSink::Begin(const SinkFormat& format, std::string* error) {
  for (auto& s : sinks_)
    if (!s->Begin(format, error)) return false;
  return true;
}

// After a failure the earlier sinks already have this frame and the later ones do not, so the run
// cannot simply carry on.
bool MultiSink::Write(int index, const FrameView& frame, std::string* error) {
  for (auto& s : sinks_)
    if (!s->Write(index, frame, error)) return false;
  return true;
}

bool MultiSink::End(std::string* error) {
  for (auto& s : sinks_)
    if (!s->End(error)) return false;
  return true;
}

// Reaches each sink, including those that have ended or were never begun, so an Abort must be
// harmless in either state.
void MultiSink::Abort() {
  for (auto& s : sinks_) s->Abort();
}

}  // namespace tarvelo::cli
