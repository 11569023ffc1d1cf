/*
 * Shared printing steps: draining the typed keys, lending a device name its "+", and reporting a
 * form's first device error.
 */
#include "platform/print_steps.h"

#include "platform/keys.h"
#include "platform/picture.h"
#include "platform/stop_box.h"

bool ctrl_esc_typed(Platform& pf) {
  bool abort = false;
  while (auto k = pf.kbd.poll())
    if (*k == key::CtrlEsc) abort = true;
  return abort;
}

AppendPrefix::AppendPrefix(std::string& device) : device_(device), added_(!device.starts_with('+')) {
  if (added_) device_.insert(0, 1, '+');
}

// device_ is a reference, so the string must outlive this object; it may have been emptied
// meanwhile, hence the check.
AppendPrefix::~AppendPrefix() {
  if (added_ && !device_.empty()) device_.erase(0, 1);
}

void tell_device_trouble(Platform& pf, const DeviceTrouble& t, std::string_view device) {
  if (!t.first.failed()) return;
  pf.err = t.first;
  std::string name = pic::trim(device);
  if (name.starts_with('+')) name.erase(0, 1);
  stop_box(pf, "Printer " + pic::trim(name) + ": " + t.first.text);
}
