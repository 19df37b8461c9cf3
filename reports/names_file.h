// The names file beside a listing file: streamed out while file collection
// finds the drive's directories and files, in listing order, each record
// the host's answer for what the entry is on the host; then ended with the
// digest and length of the listing's bytes, seen as they are written. Put
// in place together with the listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/user_files.h"
#include "base/work_behind.h"
#include "dos/std_output.h"
#include "survey/collect_files.h"

class NamesFile final : public CollectionWatcher, public OutputWatcher {
 public:
  NamesFile() = default;
  ~NamesFile();
  NamesFile(const NamesFile&) = delete;
  NamesFile& operator=(const NamesFile&) = delete;

  // Begins writing the names file host_name anew, its first line written;
  // the old file stays as it is until it is put in place. False with the
  // reason in *error.
  bool open(const std::string& host_name, std::string* error);

  // A D record for the directory, an F record for the file, as the host
  // tells what they are.
  void directory_found(const DirRecord& dir, std::string_view dos_dir) override;
  void file_found(const FindEntry& entry) override;

  // The listing's bytes, as they go into its file.
  void written(const char* data, std::size_t length) override;

  // Writes the END record and whatever is still buffered. False with the
  // reason in *error when the file lacks a record (the host could not tell
  // what an entry is, or memory was refused) or could not be written.
  bool finish(std::string* error);

  UserFile* user_file() { return &file_; }

 private:
  void put_record(char kind, std::string_view host_name, const HostFacts& facts);
  char* room_for(std::size_t bytes);
  void end_at(const char* end) { used_ = static_cast<std::size_t>(end - buffer_); }
  void write_buffer();

  template <typename Number>
  struct KeptNumber {
    char* put(char* out, Number number);
    Number value{};
    bool is_set = false;
    char text[24];
    std::size_t length = 0;
  };

  UserFile file_;
  KeptNumber<std::uint64_t> device_;
  KeptNumber<std::int64_t> seconds_;
  char* buffer_ = nullptr;  // records not yet written, from the program's heap
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  WorkBehind behind_;  // digests the listing as it is written, and syncs this file
  std::uint64_t listing_bytes_ = 0;
  std::uint64_t record_count_ = 0;
  std::string host_path_;    // of the directory last found
  std::string fault_;        // why the file is not whole; empty while it is
};
