// Output devices by name: printer ports, serial ports, NUL, print queues of the
// spooler and plain files in the working directory.
//
// A name is trimmed; a leading "*" (no end-of-report feed, see report.h) and
// then a leading "+" (append instead of create/truncate) are taken off. Names
// are compared without regard to case, and lead, in this order, to:
//   a name in the printer table    a raw job on the table's queue
//   a spooler queue of that name   a raw job on that queue
//   NUL                            output discarded
//   PRN, LPT1..LPT3                /dev/lp0.., else /dev/usb/lp0.., else (no
//                                  such port here) the standard printer
//   COM1..COM4                     /dev/ttyS0.., set raw at its current speed
//   any other name                 a file, relative to the working directory
// The standard printer is the spooler's default queue, raw. A device that
// cannot be opened falls back to the standard printer with the error code
// set: 2 FILE NOT FOUND for a missing device or file, 3 PATH NOT FOUND for a
// missing directory or an empty name, 4 TOO MANY OPEN FILES, 5 ACCESS DENIED
// for permissions, a queue the spooler does not have or cannot be asked about,
// and everything else. Without a standard printer the output is discarded and
// the error stays set. A queue that is there but stopped, or not accepting
// jobs, takes nothing and nothing takes its place: 5 ACCESS DENIED, with the
// spooler's reason as the error's detail.
#pragma once
#include "platform/base/errors.h"
#include "platform/print/printer_table.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A device name taken apart.
struct DeviceName {
  std::string name;       // trimmed, without "*" and "+"
  bool append = false;    // leading "+"
  bool no_footer = false; // leading "*"
};
DeviceName parse_device_name(std::string_view raw);

// How device names compare: without regard to case.
bool same_device_name(std::string_view a, std::string_view b);

// Whether a name typed for a printer may be used. A printer name is a port
// (PRN, LPT1..LPT3, COM1..COM4, NUL), a spooler queue or a plain file name in
// the working directory: "/" and "\\" and the names "." and ".." are refused,
// so that a shared setting cannot send the output elsewhere. `path_allowed`
// (a report's disk file, where the user names the place on purpose) lets any
// path through. No name may hold a control character (a line end, Esc).
// Returns an empty text when the name may be used, else why not, in at most
// 17 characters, for the user. The options form and the report dialog call it
// when the name is typed.
std::string device_name_problem(std::string_view raw, bool path_allowed = false);

// The console: the device name CON, in any capitals. What the program would
// print on it it shows on the screen instead; it is never opened as a device.
bool is_console(std::string_view raw_name);

// The device names of the program's own, in their order: PRN, LPT1..LPT3,
// COM1..COM4, NUL, CON.
std::vector<std::string> program_device_names();

// Where the port names lead; tests point them elsewhere.
struct DeviceMap {
  std::string parallel = "/dev/lp";             // + 0..2 for LPT1..LPT3 and PRN
  std::string usb_parallel = "/dev/usb/lp";     // tried when the parallel node is absent
  std::string serial = "/dev/ttyS";             // + 0..3 for COM1..COM4
  bool spooler = true;                          // ask the print spooler (CUPS)
  std::string standard_printer;                 // non-empty: this path instead of the default queue
  PrinterTable printers;                        // the station's printer table: names sent to queues
  std::string spooler_library = "libcups.so.2"; // the spooler's client library, loaded when first needed
};

// A queue of the spooler as it stands.
struct QueueState {
  std::string name;
  bool accepting = true; // takes jobs
  bool stopped = false;  // holds its jobs instead of printing them
  std::string message;   // the spooler's word on it ("Paper jam"), if any
};

// What the spooler says of itself.
struct SpoolerAnswer {
  std::string problem; // why it cannot be reached; empty when it answered
  std::vector<QueueState> queues;
  std::string default_queue; // the standard printer; empty: none
};

// Where a device name leads now: what open() would write to.
struct DeviceRoute {
  enum class Kind {
    Queue,           // a raw job on `target`
    StandardPrinter, // PRN or LPTn without its port: the standard printer
    Port,            // the port device `target`
    Discard,         // NUL
    Screen,          // CON: shown, never opened (see is_console)
    File,            // the file `target`, from the working directory
    Lent,            // a file of the station's own (see LentFile)
    None,            // an empty name: nothing
  };
  Kind kind = Kind::None;
  std::string target;
};

struct SpoolJob; // a raw job on a spooler queue

// What open() does when the device cannot be opened.
enum class Fallback {
  StandardPrinter, // prints on the standard printer instead (a printer's output)
  None,            // nothing: the output is lost, err says why (a report's disk file)
};

// An open device. Moves, never copies; closes itself.
class DeviceSink {
public:
  enum class Kind { Discard, Fd, Spool };

  DeviceSink() = default; // discards
  ~DeviceSink();
  DeviceSink(DeviceSink&& o) noexcept;
  DeviceSink& operator=(DeviceSink&& o) noexcept;
  DeviceSink(const DeviceSink&) = delete;
  DeviceSink& operator=(const DeviceSink&) = delete;

  // Both return 0 or an error code.
  int write(std::string_view bytes);
  int close();

  Kind kind() const { return kind_; }
  // True when the output goes nowhere because nothing could be opened (NUL is not lost).
  bool lost() const { return lost_; }
  // True when the standard printer took the place of a device that could not be opened.
  bool standing_in() const { return standing_in_; }
  // Why the spooler did not print the job, once close() said so; else empty.
  const std::string& reason() const { return reason_; }
  // What was opened: a path, "spool:QUEUE" or "discard".
  const std::string& where() const { return where_; }
  // Bytes a file or device has taken so far (a spool job's count only once
  // the spooler accepts it: never here).
  size_t written() const { return written_; }

private:
  friend class Devices;
  Kind kind_ = Kind::Discard;
  int fd_ = -1;
  bool pipe_ = false; // a FIFO or socket: guard against SIGPIPE
  bool lost_ = false;
  bool standing_in_ = false;
  size_t written_ = 0;
  SpoolJob* job_ = nullptr;
  std::string where_ = "discard";
  std::string reason_;
};

class LentFile;

class Devices {
public:
  explicit Devices(std::string workdir, DeviceMap map = {});
  ~Devices();
  Devices(const Devices&) = delete;
  Devices& operator=(const Devices&) = delete;

  // Open by name (see the top of this file). Sets err: cleared when the named
  // device opened, set when the standard printer (or nothing) took its place.
  DeviceSink open(std::string_view raw_name, ErrorState& err, Fallback fallback = Fallback::StandardPrinter);
  // Where open() would send the name now. The spooler's answer it needs is
  // kept for a few seconds (see spooler()).
  DeviceRoute route(std::string_view raw_name);
  // The spooler's queues, as asked within the last few seconds: a batch asks
  // once, not once an airbill; a spooler started or a queue added meanwhile
  // is seen soon. Never asked when the map says so (problem set).
  const SpoolerAnswer& spooler();
  // Where the name prints now, in words, for a person: "/dev/lp0", "queue
  // FedEx-desk2", "file OUT in the working directory", "the standard
  // printer, queue stdprn"; what keeps a queue from printing follows it in
  // brackets ("queue FedEx-desk2 (stopped: Paper jam)").
  std::string describe(std::string_view raw_name);
  // Whether the file `raw_name` names could be opened for writing now, without
  // changing it: 0, or the error code open() would set. A missing file is
  // made to find out and removed again. Ports and queues are not tried (0).
  int file_problem(std::string_view raw_name);

  const DeviceMap& map() const { return map_; }
  // Points the names elsewhere (the tests' ports); the spooler is asked anew.
  void set_map(DeviceMap map);

private:
  friend class LentFile;
  // The spooler's queue named like `name` (any case), if any.
  std::optional<std::string> queue_named(const std::string& name);
  // A raw job on `queue`; err set (and the sink lost) when the queue takes
  // none. `fallback_allowed`: set when the standard printer may stand in.
  DeviceSink open_queue(const std::string& queue, ErrorState& err, bool& fallback_allowed);
  // The standard printer, as a device's route or in its place (`standing_in`);
  // `refused` (when given) gets the spooler's reason when its queue refused.
  DeviceSink open_standard_printer(bool standing_in, std::string* refused);
  std::string file_path(const std::string& name) const; // a file's name, from the working directory

  std::string workdir_;
  DeviceMap map_;
  std::optional<SpoolerAnswer> spooler_; // the spooler's last answer and when it came
  std::chrono::steady_clock::time_point asked_;
  std::vector<std::pair<std::string, int>> lent_; // see LentFile
};

// A file of the station's own, already open (a temporary file without a
// name), that the devices reach under `name` while this lives: opening that
// name writes to it as to a file of the name ("+" appends; otherwise it is
// emptied first). The descriptor stays the caller's.
class LentFile {
public:
  LentFile(Devices& devices, std::string name, int fd);
  ~LentFile();
  LentFile(const LentFile&) = delete;
  LentFile& operator=(const LentFile&) = delete;

private:
  Devices& devices_;
  std::string name_;
};

// A text file or device to which lines are appended, each ended by CR LF
// (the cancellation notice of a report). Every write sets err.
class TextDevice {
public:
  TextDevice(Devices& devices, ErrorState& err, std::string_view device,
             Fallback fallback = Fallback::StandardPrinter);
  void write_line(std::string_view text);
  void close();
  // Nothing could be opened, not even the standard printer: lines go nowhere.
  bool lost() const { return sink_.lost(); }

private:
  ErrorState& err_;
  DeviceSink sink_;
  int open_error_ = 0;
};
