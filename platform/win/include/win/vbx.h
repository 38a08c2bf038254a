// VBX controls: custom controls that a library module offers by class name
// ("SSPP20.VBX" offers "SpreadSheet"). A host (the framework's control object)
// creates one from a dialog template entry, gives it its window handle, and
// from then on talks to it only through this interface: numeric, float and
// text properties addressed by (property index, array index), and events that
// the control raises synchronously with a parameter block the handler may
// write into; the control reads the written values back when the call returns.
//
// The registry of control classes is desktop-wide, keyed by (module, class);
// module names compare as modules.h says (no case, folder part ignored) and
// class names compare without regard to case. Registering a class does not
// load its module: the host loads the module itself (LoadLibrary) and keeps it
// loaded for as long as its controls live.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace win {

// A control's own string handle, as a text entry of an event block carries it;
// the control's module turns it back into characters (for the grid,
// "_SSDerefHlstrLen").
struct VbxStringTag;
using HLSTR = VbxStringTag*;

// One event's parameters: entries[k] points at the value of parameter k (a LONG
// or a WORD, as the event's definition says), or is itself an HLSTR for a text
// parameter. The control owns the values; they live until FireEvent returns.
struct VbxEventBlock {
  void** entries = nullptr;
  WORD count = 0;
};

// The font a template gives a control. Height in twips, negative for the
// character height without internal leading (as LOGFONT's lfHeight).
struct VbxFont {
  std::string face;
  LONG height = 0;
  LONG weight = 400;
  friend bool operator==(const VbxFont&, const VbxFont&) = default;
};

// One initial value of a template entry: a numeric property with array index 0.
struct VbxInitialValue {
  WORD property = 0;
  LONG value = 0;
};

class VbxControl;

// What a control needs from whoever hosts it.
class VbxHost {
 public:
  // Runs the handlers of the event now; they may write through block.entries.
  virtual void FireEvent(VbxControl& control, WORD eventNumber, const VbxEventBlock& block) = 0;
  // The control's look changed (redrawing on); a backend repaints when it likes.
  virtual void InvalidateControl(VbxControl& control) {}

 protected:
  ~VbxHost() = default;
};

class VbxControl {
 public:
  virtual ~VbxControl() = default;

  // The VBX class name ("SpreadSheet") and the template's control name ("Spread1").
  virtual const char* ClassName() const = 0;
  virtual const std::string& Name() const = 0;

  // The window the host made for the control; 0 until assigned. Exports of the
  // control's module find the control by it.
  virtual HWND Window() const = 0;
  virtual void SetWindow(HWND window) = 0;
  virtual void SetHost(VbxHost* host) = 0;

  virtual void SetFont(const VbxFont& font) = 0;
  virtual VbxFont Font() const = 0;

  // Properties. A property or array index the control does not have is ignored
  // on set and reads as 0, 0.0 or "". A null text sets "".
  virtual void SetNumProperty(WORD property, short index, LONG value) = 0;
  virtual void SetFloatProperty(WORD property, short index, float value) = 0;
  virtual void SetStrProperty(WORD property, short index, const char* value) = 0;
  virtual LONG GetNumProperty(WORD property, short index) const = 0;
  virtual float GetFloatProperty(WORD property, short index) const = 0;
  virtual std::string GetStrProperty(WORD property, short index) const = 0;

  // The control's events by name ("CLICK") and number; the host routes each
  // event to the handlers registered under its name. Names compare without case.
  virtual std::optional<WORD> EventNumber(std::string_view name) const = 0;
  virtual const char* EventName(WORD eventNumber) const = 0;

  // A person's input, as a UI backend delivers it (cells are (column, row)).
  virtual void ClickCell(LONG column, LONG row) {}
  virtual void DoubleClickCell(LONG column, LONG row) {}
  // What the headless backend shows for the control.
  virtual std::string RenderText() const = 0;
};

// What a template entry gives a control when it is created.
struct VbxCreateInfo {
  std::string name;                          // "Spread1"
  HWND window;                               // may be 0 and assigned later
  VbxHost* host = nullptr;
  std::optional<VbxFont> font;               // applied first
  std::vector<VbxInitialValue> initialValues;  // then these, in order
};

using VbxFactory = std::function<std::unique_ptr<VbxControl>(const VbxCreateInfo&)>;

// A later registration of the same (module, class) replaces the earlier one.
void RegisterVbxClass(std::string_view module, std::string_view className, VbxFactory factory);
void UnregisterVbxClass(std::string_view module, std::string_view className);
bool IsVbxClassRegistered(std::string_view module, std::string_view className);
// Null when the class is not registered or its factory refuses.
std::unique_ptr<VbxControl> CreateVbxControl(std::string_view module, std::string_view className,
                                             const VbxCreateInfo& info);

// A template's control text "MODULE;Class;Name" ("SSPP20.VBX;SpreadSheet;Spread1").
struct VbxControlText {
  std::string module;
  std::string className;
  std::string name;
};
// Null unless the text has three non-empty parts separated by ';'.
std::optional<VbxControlText> ParseVbxControlText(std::string_view text);

// Pictures for a control's picture properties: a bitmap or icon handle
// wrapped with its kind. Desktop-wide; a picture lives until destroyed, and
// never owns the handle it wraps.
struct VbxPictureTag;
using HPIC = Handle16<VbxPictureTag>;
constexpr BYTE kPictureBitmap = 1;
constexpr BYTE kPictureIcon = 3;
struct VbxPicture {
  BYTE type = 0;
  WORD handle = 0;  // the HBITMAP's or HICON's value
  friend bool operator==(const VbxPicture&, const VbxPicture&) = default;
};
// Null for another type or a null handle.
HPIC VbxCreatePicture(const VbxPicture& picture);
std::optional<VbxPicture> VbxGetPicture(HPIC picture);
void VbxDestroyPicture(HPIC picture);

}  // namespace win
