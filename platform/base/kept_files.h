// The files a station keeps in its working directory, and whether a name
// typed for a report would write over one of them. A name counts by where
// it leads, not by how it is spelt: "./", another spelling of the
// directory, a symbolic link (also one to a file not made yet) and another
// hard link of the same file all lead to it.
//
// Kept in the directory: the files the caller names (the data files, the
// help file), the store's anchor, and every side file the store makes beside
// one of them: NAME-journal, NAME-wal, NAME-shm, NAME-turn, the super-journals
// NAME-mj..., a damaged anchor set aside as NAME.damaged-N and a file being
// built as .NAME.PID.new. Names are compared without regard to case, since
// the directory may lie on a file system that does not tell them apart.
#pragma once
#include <span>
#include <string>
#include <string_view>

// The store's anchor beside the data files (see sqlite_engine.cpp).
constexpr const char* kAnchorFile = ".tagomatic.db";

// Where `name` leads: an absolute path (taken from `dir` when relative)
// whose directories are real ones and whose last part is no symbolic link,
// the links followed (one that names a missing file leads to that file).
// Empty when it leads nowhere: a missing directory, a loop of links.
std::string path_led_to(const std::string& dir, std::string_view name);

// Whether writing to `name` (relative to `dir`) would write over a file kept
// in `dir`: one of `kept`, the anchor, or a side file of one of them; or
// over one of `elsewhere` (kept files outside it, by path).
bool writes_over_kept_file(const std::string& dir, std::string_view name, std::span<const std::string> kept,
                           std::span<const std::string> elsewhere = {});
