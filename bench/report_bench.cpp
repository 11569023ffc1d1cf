// Time to print airbill-sized reports to a file device: 1,000 airbills of 31
// lines and 52 items each, every one in its own report as the label printers do;
// and how long opening devices waits for the spooler.
#include "platform/print/device.h"
#include "platform/print/report.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Slot {
  int line, col, width;
};

constexpr Slot kAirbill[] = {
    {0, 0, 10},  {0, 11, 10},  {4, 5, 11},  {4, 25, 8},   {6, 5, 25},  {6, 31, 12},  {6, 46, 18}, {6, 68, 12},
    {8, 5, 30},  {8, 36, 5},   {8, 46, 25}, {8, 75, 5},   {10, 5, 30}, {10, 46, 31}, {12, 5, 15}, {12, 26, 2},
    {12, 32, 5}, {12, 46, 15}, {12, 65, 2}, {12, 70, 5},  {14, 5, 24}, {14, 55, 25}, {15, 8, 1},  {15, 14, 1},
    {15, 26, 1}, {15, 39, 1},  {16, 5, 1},  {16, 17, 20}, {16, 44, 5}, {16, 52, 15}, {16, 70, 5}, {19, 22, 1},
    {20, 5, 1},  {20, 27, 1},  {21, 5, 1},  {21, 13, 1},  {21, 32, 1}, {22, 5, 1},   {22, 13, 1}, {22, 22, 1},
    {23, 5, 1},  {23, 13, 1},  {23, 22, 1}, {24, 5, 1},   {24, 13, 1}, {26, 5, 1},   {26, 13, 1}, {27, 13, 1},
    {27, 22, 1}, {29, 5, 1},   {29, 13, 1}, {30, 22, 1}};

} // namespace

int main() {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "tago-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;

  ReportSection airbill{31, {}};
  std::vector<std::string> values;
  for (const Slot& s : kAirbill) {
    airbill.items.push_back({s.line, s.col, s.width});
    values.push_back(s.width == 1 ? "X" : std::string(static_cast<size_t>(s.width) + 3, 'A'));
  }
  const ReportSection trailer{0, {}};

  DeviceMap map;
  map.spooler = false;
  Devices devices(dir.string(), map);
  ErrorState err;

  constexpr int kAirbills = 1000;
  pre_open(devices, err, "AIRBILL.PRN");
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kAirbills; ++i) {
    Report r(devices, err);
    r.open("+AIRBILL.PRN", ReportDecl{33});
    r.print(airbill, values);
    r.print(trailer);
    r.close();
  }
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);

  // Rendering alone, without the device.
  size_t bytes = 0;
  auto rstart = std::chrono::steady_clock::now();
  for (int i = 0; i < kAirbills; ++i)
    bytes += render_section(airbill, values).size();
  auto rns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - rstart);

  const auto size = fs::file_size(dir / "AIRBILL.PRN");
  std::printf("%d airbills, %ju bytes written (error %d)\n", kAirbills, static_cast<uintmax_t>(size),
              err.code);
  std::printf("report to file: %lld ns per airbill\n", static_cast<long long>(ns.count() / kAirbills));
  std::printf("render only:    %lld ns per airbill (%zu bytes each)\n",
              static_cast<long long>(rns.count() / kAirbills), bytes / kAirbills);

  // Opening names that are no queue, the spooler asked: whatever spooler this
  // machine has, or none. A Devices asks it once, so five opens wait at most
  // as long as one.
  DeviceMap asked;
  asked.spooler = true;
  Devices spooled(dir.string(), asked);
  ErrorState serr;
  auto sstart = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i)
    spooled.open("+Q7X2ZZ_NOT_A_QUEUE.TXT", serr).write("x");
  auto sms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sstart);
  std::printf("5 opens asking the spooler: %lld ms (error %d)\n", static_cast<long long>(sms.count()),
              serr.code);

  fs::remove_all(dir);
  return err.failed() || serr.failed() ? 1 : 0;
}
