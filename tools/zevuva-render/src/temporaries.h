// Output files are written to a hidden temporary next to them and renamed
// into place only when complete and on disk, so an output name never holds a
// partial frame. The temporary's name carries the host and process that
// write it: `.NAME.zevuva-HOST-PID-N.tmp`.
#pragma once

#include <OpenImageIO/filesystem.h>

#include <memory>
#include <string>

namespace zevuva::render {

class Temporary {
 public:
  // Creates the temporary for `target`; the output's name in it is cut to
  // what the directory takes. Throws Failure naming the target: Exit::Usage
  // when its directory does not exist or the name is too long, else
  // Exit::Output.
  explicit Temporary(const std::string& target);
  // Removes the file unless committed.
  ~Temporary();
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  const std::string& path() const { return path_; }

  // Writes into the file for OpenImageIO ("oiio:ioproxy") and keeps the
  // first failed write: some writers ignore one.
  OIIO::Filesystem::IOProxy* proxy();
  // The cause of the first failed write, empty while every write succeeded.
  std::string failure() const;
  // Flushes the file to disk, closes it and renames it over the target.
  // Throws Failure(Exit::Output) naming the target and the cause, and
  // Failure(Exit::Usage) when the target has become something other than a
  // file.
  void commit();

 private:
  class File;
  std::string target_;
  std::string path_;
  std::unique_ptr<File> file_;
  int slot_ = -1;
  bool committed_ = false;
};

// Why an existing name cannot take an output: a symbolic link, directory,
// device, named pipe or socket, which the rename would replace. Empty for a
// regular file and for a name that does not exist.
std::string notAFile(const std::string& path);

// The longest file name `dir` takes (255 where it cannot tell).
size_t longestName(const std::string& dir);

// Creates the directories of the output (--mkdir).
void makeOutputDirectory(const std::string& output);

// Removes the temporaries in the output's directory that this host's
// killed runs left: those whose process no longer exists. Temporaries of
// other hosts (a shared farm directory) and of live processes stay.
void removeStaleTemporaries(const std::string& output);

// On SIGINT and SIGTERM, removes the temporary files being written, then
// ends the process with the signal. A file size limit (SIGXFSZ) fails the
// write instead of killing the process.
void removeTemporariesOnSignal();

}  // namespace zevuva::render
