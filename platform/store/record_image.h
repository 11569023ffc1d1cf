// A record image as the files keep it, whatever keeps them: the record's
// bytes, or for an enciphered file those bytes sealed under the file's key
// and bound to the file and the record number, so that an image moved to
// another record or file does not open.
#pragma once
#include "platform/secrets/cipher.h"
#include "platform/store/keyed_file.h"

#include <cstdint>
#include <string>
#include <string_view>

// `key` null: a file that is not enciphered.
std::string encode_image(const FileDecl& d, const cipher::Key* key, const void* buf, int64_t recno);
// False when the stored image cannot be read (damaged, or not this record's).
bool decode_image(const FileDecl& d, const cipher::Key* key, std::string_view stored, int64_t recno,
                  void* buf);
