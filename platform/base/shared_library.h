// A shared library loaded when it is first needed, not at the program's
// start: a library that only some desks use (a database server's client, a
// print spooler's) then costs the others neither its start-up nor its memory.
// A library once loaded stays for the rest of the process: it may have left
// handlers and threads behind that must outlive every use.
#pragma once
#include <string>

class SharedLibrary {
public:
  explicit SharedLibrary(const char* soname);
  bool loaded() const { return handle_ != nullptr; }
  // Why the library or one of its functions could not be had; empty when
  // nothing failed.
  const std::string& error() const { return error_; }
  // The function `name` of the library into `f`; false (error() says why)
  // when the library is not loaded or has no such function.
  template <class F> bool get(F*& f, const char* name) {
    f = reinterpret_cast<F*>(symbol(name));
    return f != nullptr;
  }

  // A table of the library's functions, `fill`ed from it: its `loaded`
  // true when every one was had; else an empty table whose `error` says why.
  template <class Table> static Table table(const char* soname, bool (*fill)(SharedLibrary&, Table&)) {
    SharedLibrary so(soname);
    Table t;
    if (so.loaded() && fill(so, t)) {
      t.loaded = true;
      return t;
    }
    Table none;
    none.error = so.error();
    return none;
  }

private:
  void* symbol(const char* name);

  void* handle_ = nullptr;
  std::string error_;
};
