// The identification queue's resources: the MIB access session, the
// description-database connection, the translator of the client window and
// the two handle tables.
#include "bridge.h"
#include "corlan/corlan.h"
#include "maplink/maplink.h"
#include "nodebase/nodebase.h"
#include "notebase/notebase.h"
#include "translator/bytes.h"
#include "translator/xltr.h"
#include "varsess/varsess.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/window.h"

namespace maplink {

namespace {

constexpr char kModule[] = "ADD_XLTR";
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE;
constexpr DWORD kQueueTableSize = 200;  // 100 handles

void FreeHandles(HGLOBAL& table) {
  if (auto* t = static_cast<BYTE*>(corlan::TrackedLock(table, kModule, __LINE__))) {
    for (DWORD i = 0; i < kQueueTableSize / 2; ++i)
      if (WORD h = translator::ReadLe16(t + 2 * i)) corlan::TrackedFree(HGLOBAL(h), kModule, __LINE__);
    corlan::TrackedUnlock(table, kModule, __LINE__);
  }
  if (table) corlan::TrackedFree(table, kModule, __LINE__);
  table = HGLOBAL();
}

}  // namespace

BOOL bOpenIdentifyQueue(HWND client) {
  BridgeState& b = B();
  b.session = varsess::OpenSession();
  if (b.session <= 0) return FALSE;
  b.descriptionDb = notebase::OpenDescriptionDb();
  if (b.descriptionDb <= 0) {
    varsess::CloseSession(b.session);
    b.session = 0;
    return FALSE;
  }
  HINSTANCE instance(GetWindowWord(client, GWW_HINSTANCE));
  HWND xltr;
  if (iInitXltr(instance, client, kXltrClass, nullptr, 0, 0, &xltr, b.trapTable) < 0) {
    vSyncMessage(IDS_XLTR_INIT, MB_OK);
    return FALSE;
  }
  b.xltrStarted = true;
  b.hwndXltr = xltr;
  b.identifyTable = corlan::TrackedAlloc(kBlockFlags, kQueueTableSize, kModule, __LINE__);
  b.allNetsTable = corlan::TrackedAlloc(kBlockFlags, kQueueTableSize, kModule, __LINE__);
  return b.identifyTable && b.allNetsTable ? TRUE : FALSE;
}

void vFreeIdentifyEntries() {
  BridgeState& b = B();
  FreeHandles(b.identifyTable);
  b.queueCount = 0;
  b.queueClosed = false;
}

void vCloseIdentifyQueue() {
  BridgeState& b = B();
  if (b.xltrStarted) iDeInitXltr();
  b.xltrStarted = false;
  if (b.session > 0) varsess::CloseSession(b.session);
  b.session = 0;
  if (b.descriptionDb > 0) nodebase::CloseDeviceDb(b.descriptionDb);
  b.descriptionDb = 0;
  FreeHandles(b.allNetsTable);
  b.allNetsCount = 0;
  // An exit while a pump run waits in a question leaves the entries to the
  // run, which frees them when it returns.
  if (b.pumpRunning) {
    b.queueClosed = true;
    return;
  }
  FreeHandles(b.identifyTable);
  b.queueCount = 0;
}

}  // namespace maplink
