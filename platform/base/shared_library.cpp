/*
 * Loads a library with all its symbols resolved at once, so a missing dependency shows here and
 * not at a later call.
 */
#include "platform/base/shared_library.h"

#include <dlfcn.h>

SharedLibrary::SharedLibrary(const char* soname) {
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    error_ = why ? why : std::string(soname) + ": cannot be loaded";
  }
}

void* SharedLibrary::symbol(const char* name) {
  if (!handle_) return nullptr;
  void* f = ::dlsym(handle_, name);
  // The first failure is kept, so error() names the function that was missed first.
  if (!f && error_.empty()) error_ = std::string(name) + ": not in the library";
  return f;
}
