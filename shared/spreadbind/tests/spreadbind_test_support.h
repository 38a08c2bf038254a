// Helpers of the binding's tests: a VBX control that records every property
// call, a dialog window that holds controls made from template entries, and a
// CVBControl attached to one of them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/vbctrl.h"
#include "win/dialog.h"
#include "win/modules.h"
#include "win/tasks.h"
#include "win/vbx.h"
#include "win/windows.h"

namespace spreadbind_test {

// One property call as the control saw it.
struct Call {
  std::string op;  // "setnum", "setfloat", "settext", "getnum", "getfloat", "gettext"
  WORD property = 0;
  short index = 0;
  std::string value;  // what was set; "" for a get
  friend bool operator==(const Call&, const Call&) = default;
};

inline void PrintTo(const Call& c, std::ostream* os) {
  *os << c.op << "(" << c.property << "[" << c.index << "]" << (c.value.empty() ? "" : " = " + c.value) << ")";
}

// Records property calls; reads of ActiveColumn (31) and ActiveRow (50) give
// what was last set there, everything else reads as its property number.
class RecordingControl : public win::VbxControl {
 public:
  RecordingControl(const win::VbxCreateInfo& info, std::string className)
      : name_(info.name), className_(std::move(className)), window_(info.window) {}
  const char* ClassName() const override { return className_.c_str(); }
  const std::string& Name() const override { return name_; }
  HWND Window() const override { return window_; }
  void SetWindow(HWND window) override { window_ = window; }
  void SetHost(win::VbxHost* host) override { host_ = host; }
  void SetFont(const win::VbxFont&) override {}
  win::VbxFont Font() const override { return {}; }
  void SetNumProperty(WORD property, short index, LONG value) override {
    calls.push_back({"setnum", property, index, std::to_string(value)});
    if (property == 31 && index == 0) activeColumn = value;
    if (property == 50 && index == 0) activeRow = value;
  }
  void SetFloatProperty(WORD property, short index, float value) override {
    calls.push_back({"setfloat", property, index, std::to_string(value)});
  }
  void SetStrProperty(WORD property, short index, const char* value) override {
    calls.push_back({"settext", property, index, value ? value : "(null)"});
  }
  LONG GetNumProperty(WORD property, short index) const override {
    calls.push_back({"getnum", property, index, ""});
    if (property == 31 && index == 0) return activeColumn;
    if (property == 50 && index == 0) return activeRow;
    return property;
  }
  float GetFloatProperty(WORD property, short index) const override {
    calls.push_back({"getfloat", property, index, ""});
    return float(property) + 0.5f;
  }
  std::string GetStrProperty(WORD property, short index) const override {
    calls.push_back({"gettext", property, index, ""});
    return "text " + std::to_string(property) + "/" + std::to_string(index);
  }
  std::optional<WORD> EventNumber(std::string_view) const override { return std::nullopt; }
  const char* EventName(WORD) const override { return ""; }
  std::string RenderText() const override { return "recording"; }

  mutable std::vector<Call> calls;
  LONG activeColumn = 1;
  LONG activeRow = 0;

 private:
  std::string name_;
  std::string className_;
  HWND window_;
  win::VbxHost* host_ = nullptr;
};

// The module and classes of recording controls: "RECORD.VBX", classes
// "SpreadSheet", "SPREADSHEET" (capitals) and "Other".
constexpr const char* kRecordModule = "RECORD.VBX";

inline void RegisterRecordingControls() {
  win::RegisterModule(kRecordModule, win::ModuleDefinition{});
  for (const char* cls : {"SpreadSheet", "SPREADSHEET", "Other"}) {
    std::string name = cls;
    win::RegisterVbxClass(kRecordModule, cls, [name](const win::VbxCreateInfo& info) {
      return std::unique_ptr<win::VbxControl>(new RecordingControl(info, name));
    });
  }
}

inline void UnregisterRecordingControls() {
  for (const char* cls : {"SpreadSheet", "SPREADSHEET", "Other"}) win::UnregisterVbxClass(kRecordModule, cls);
  win::UnregisterModule(kRecordModule);
}

// A VBX template entry.
inline win::DialogItem VbxItem(WORD id, const std::string& text, std::vector<win::VbxInitialValue> values = {},
                               std::optional<win::VbxFont> font = std::nullopt) {
  win::DialogItem item{win::kVbxItemClass, id, text, 4, 4, 200, 90, WS_VISIBLE | WS_BORDER};
  item.initialValues = std::move(values);
  item.font = std::move(font);
  return item;
}

inline BOOL PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// A modeless dialog window holding `items`; call inside a task.
inline HWND MakeDialog(const std::vector<win::DialogItem>& items, const char* caption = "Grid Dialog") {
  win::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
  t.caption = caption;
  t.cx = 220;
  t.cy = 200;
  t.items = items;
  return CreateDialogIndirectParam(win::CurrentInstance(), t, HWND(), PlainDialogProc, 0);
}

// The control object a dialog's data exchange would give the program.
inline std::unique_ptr<CVBControl> Attach(HWND dialog, WORD id) {
  auto control = std::make_unique<CVBControl>();
  EXPECT_TRUE(control->AttachControl(GetDlgItem(dialog, id)));
  return control;
}

inline RecordingControl* Recorder(const CVBControl& control) {
  return dynamic_cast<RecordingControl*>(control.GetControl());
}

}  // namespace spreadbind_test
