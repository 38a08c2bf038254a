/*
 * Finds the handler for a message, command or control event in the message maps. A search reads
 * one class's table up to its end marker and then moves to the base class's map, so the most
 * derived match wins. The three searches share that walk and differ only in their test. CCmdTarget
 * closes the chain with a map that has no base, and its OnCmdMsg runs the command entry it finds.
 */
#include "framework/msgmap.h"

#include "framework/vbctrl.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

UINT AfxMessageId::Resolve() const {
  // An id function takes precedence over a name; 0 means there is no id.
  if (pfnId != nullptr) return pfnId();
  if (lpszName != nullptr && *lpszName != '\0') return RegisterWindowMessage(lpszName);
  return 0;
}

bool AfxMessageId::MatchesEvent(const char* lpszEventName) const {
  if (lpszEventName == nullptr) return false;
  // Names are compared without regard to case, as RegisterWindowMessage does.
  if (lpszName != nullptr) return strcasecmp(lpszName, lpszEventName) == 0;
  if (pfnId != nullptr) {
    // With only a function to go by, the event name is registered and the two ids are compared.
    // The test for 0 keeps a failed registration from matching an unset id.
    UINT id = pfnId();
    return id != 0 && id == RegisterWindowMessage(lpszEventName);
  }
  return false;
}

namespace {

template <class Match>
const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, Match match) {
  // A map without a base function ends the walk.
  for (; map != nullptr; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry && entry->kind != AfxEntryKind::end; ++entry)
      if (match(*entry)) return entry;
  }
  return nullptr;
}

}  // namespace

const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, WPARAM, LPARAM) {
  return FindEntry(map, [message](const AFX_MSGMAP_ENTRY& entry) {
    if (entry.kind == AfxEntryKind::message) return entry.nMessage == message;
    // Registered ids start at 0xC000; an id function that still answers 0 matches nothing.
    if (entry.kind == AfxEntryKind::registered) return message >= 0xC000 && entry.id.Resolve() == message;
    return false;
  });
}

const AFX_MSGMAP_ENTRY* AfxFindCommandEntry(const AFX_MSGMAP* map, UINT nID, WORD nCode) {
  return FindEntry(map, [nID, nCode](const AFX_MSGMAP_ENTRY& entry) {
    // Both ends of the range count: an entry for 100 to 103 takes 103 but not 104. The
    // notification code must match exactly.
    return entry.kind == AfxEntryKind::command && entry.nCode == nCode && nID >= entry.nID && nID <= entry.nLastID;
  });
}

const AFX_MSGMAP_ENTRY* AfxFindVbxEntry(const AFX_MSGMAP* map, UINT nID, const char* lpszEventName) {
  return FindEntry(map, [nID, lpszEventName](const AFX_MSGMAP_ENTRY& entry) {
    return entry.kind == AfxEntryKind::vbxEvent && nID >= entry.nID && nID <= entry.nLastID &&
           entry.id.MatchesEvent(lpszEventName);
  });
}

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static constexpr AFX_MSGMAP_ENTRY kEntries[] = {AFX_MSGMAP_ENTRY{}};
  static constexpr AFX_MSGMAP kMap = {nullptr, kEntries};
  return &kMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT nID, WORD nCode) {
  const AFX_MSGMAP_ENTRY* entry = AfxFindCommandEntry(GetMessageMap(), nID, nCode);
  if (entry == nullptr) return FALSE;
  AfxMessageCall call;
  call.message = WM_COMMAND;
  call.wParam = WPARAM(nID);
  call.nID = nID;
  call.nCode = nCode;
  // Finding an entry counts as handled, whatever the handler did.
  entry->thunk(this, call);
  return TRUE;
}
