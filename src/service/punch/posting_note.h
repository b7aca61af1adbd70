// The note of the punch being posted: a small file beside the punch store ("DDBB.db-posting"), written
// before a punch's clock calls and left there when the process is killed during them, so that the next
// run can tell that the outcome of that punch is unknown.
#pragma once

#include <optional>
#include <string>

#include "service/punch/punch_store.h"

namespace postingnote {

// The note's file beside the store file `store_file`.
std::string pathOf(const std::string& store_file);

// The note file, open for the store's connection: one write per noted punch, without a flush (the note
// survives a killed process; a power cut may lose it, and then the punch counts as not noted).
class NoteFile {
 public:
  NoteFile() = default;
  ~NoteFile();
  NoteFile(const NoteFile&) = delete;
  NoteFile& operator=(const NoteFile&) = delete;

  // Opens (creating) the note of the store `store_file`; throws std::runtime_error with the reason.
  void open(const std::string& store_file);
  // Starts from the note of the store `store_file` and keeps every later write in memory: for a copy of
  // the store (the preview), which must leave the real note as it is.
  void openCopyOf(const std::string& store_file);
  void close();
  // Replaces the note by `punch`; throws std::runtime_error with the reason.
  void write(const QueuedPunch& punch);
  // No punch noted any more; throws std::runtime_error with the reason.
  void clear();
  // The punch noted, when the file holds a whole note.
  std::optional<QueuedPunch> read() const;

 private:
  std::string path_;
  int fd_ = -1;
  bool in_memory_ = false;
  std::optional<QueuedPunch> held_;  // the note, when in memory
};

// The punch noted in the file `path`; nullopt when there is no file, it is empty, or it does not hold a
// whole note (a write cut short).
std::optional<QueuedPunch> readFile(const std::string& path);

}  // namespace postingnote
