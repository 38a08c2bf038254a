/*
 * Tests a module table in which DLLs are registered definitions with exports and load hooks
 * instead of files on disk. LoadLibrary and FreeLibrary move a usage count, and the hooks run only
 * when it leaves or returns to zero. Task instances share the same table but are made and released
 * by calls of their own. The fixture registers one module and resets the two counters that its
 * hooks raise.
 */
#include <gtest/gtest.h>

#include "win/modules.h"
#include "win/testing.h"

namespace {

int loads = 0;
int unloads = 0;
int answer() { return 42; }
BOOL CountLoad() { return ++loads, TRUE; }
void CountUnload() { ++unloads; }
BOOL Refuse() { return FALSE; }

// Both exports point to the same function, so a test can compare each lookup, by name or by
// ordinal, with one address.
win::ModuleDefinition Counting() {
  win::ModuleDefinition def;
  def.exportsByName["iInitSvcTemplate"] = reinterpret_cast<FARPROC>(&answer);
  def.exportsByOrdinal[13] = reinterpret_cast<FARPROC>(&answer);
  def.onLoad = &CountLoad;
  def.onUnload = &CountUnload;
  return def;
}

class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loads = unloads = 0;
    win::RegisterModule("PDUFORMS.DLL", Counting());
  }
  void TearDown() override { win::UnregisterModule("PDUFORMS.DLL"); }
};

TEST_F(ModulesTest, UsageCountsLoadAndUnloadOnce) {
  HINSTANCE a = LoadLibrary("PDUFORMS.DLL");
  ASSERT_GT(a.value(), 32);
  // Directory, letter case and a left-out extension make no difference, so the three loads give
  // one handle and a usage of 3. Two frees bring it to 1 without unloading; the third runs the
  // unload hook.
  HINSTANCE b = LoadLibrary("c:\\tessaron\\pduforms.dll");
  HINSTANCE c = LoadLibrary("Pduforms");  // ".DLL" is implied
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(GetModuleUsage(a), 3);
  EXPECT_EQ(GetModuleHandle("PDUFORMS"), a);
  EXPECT_EQ(win::detail::ModuleNameOf(a), "PDUFORMS.DLL");
  EXPECT_EQ(loads, 1);
  FreeLibrary(a);
  FreeLibrary(a);
  EXPECT_EQ(GetModuleUsage(a), 1);
  EXPECT_EQ(unloads, 0);
  FreeLibrary(a);
  EXPECT_EQ(unloads, 1);
  EXPECT_EQ(GetModuleUsage(a), 0);
  EXPECT_EQ(GetModuleHandle("PDUFORMS.DLL"), HMODULE());
  EXPECT_EQ(GetProcAddress(a, "iInitSvcTemplate"), nullptr);  // stale
  FreeLibrary(a);  // harmless
  EXPECT_EQ(unloads, 1);
}

TEST_F(ModulesTest, ExportsByNameAndOrdinal) {
  HINSTANCE m = LoadLibrary("PDUFORMS.DLL");
  auto expected = reinterpret_cast<FARPROC>(&answer);
  struct Case {
    const char* name;
    bool found;
  } cases[] = {{"iInitSvcTemplate", true}, {"IINITSVCTEMPLATE", true}, {"iFreeSvcTemplate", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(GetProcAddress(m, c.name) == expected, c.found) << c.name;
  EXPECT_EQ(GetProcAddressOrdinal(m, 13), expected);
  EXPECT_EQ(GetProcAddressOrdinal(m, 14), nullptr);
  // An ordinal may also travel in the name parameter, as a small number in place of a pointer; it
  // must not be read as a string.
  EXPECT_EQ(GetProcAddress(m, reinterpret_cast<const char*>(std::uintptr_t(13))), expected);
  FreeLibrary(m);
}

TEST_F(ModulesTest, LoadFailures) {
  // Values of 32 and below are error codes, not handles: 2 for an unknown, empty or null name, 20
  // when the load hook refuses. A refused module leaves no handle behind.
  EXPECT_EQ(LoadLibrary("NOSUCH.DLL").value(), 2);
  EXPECT_EQ(LoadLibrary("").value(), 2);
  EXPECT_EQ(LoadLibrary(nullptr).value(), 2);
  win::ModuleDefinition refusing;
  refusing.onLoad = &Refuse;
  win::RegisterModule("UNITPROF.DLL", refusing);
  EXPECT_EQ(LoadLibrary("UNITPROF.DLL").value(), 20);
  EXPECT_EQ(GetModuleHandle("UNITPROF.DLL"), HMODULE());
  win::UnregisterModule("UNITPROF.DLL");
  EXPECT_EQ(LoadLibrary("UNITPROF.DLL").value(), 2);
}

TEST_F(ModulesTest, InstanceHandlesShareTheTable) {
  // Two instances of one name have separate handles but are counted together, hence the usage of
  // 2; releasing the first leaves 1.
  HINSTANCE first = win::detail::NewInstanceHandle("gridpop");
  HINSTANCE second = win::detail::NewInstanceHandle("GRIDPOP");
  HINSTANCE module = LoadLibrary("PDUFORMS.DLL");
  ASSERT_GT(first.value(), 32);
  EXPECT_NE(first, second);
  EXPECT_NE(first, module);
  EXPECT_EQ(win::detail::ModuleNameOf(first), "gridpop");
  EXPECT_EQ(GetModuleUsage(first), 2);
  EXPECT_EQ(GetModuleHandle("C:\\TESSARON\\GRIDPOP.EXE"), first);
  EXPECT_EQ(GetProcAddress(first, "iInitSvcTemplate"), nullptr);
  win::detail::ReleaseInstanceHandle(module);  // not an instance: ignored
  EXPECT_EQ(GetModuleUsage(module), 1);
  win::detail::ReleaseInstanceHandle(first);
  EXPECT_EQ(win::detail::ModuleNameOf(first), "");
  EXPECT_EQ(GetModuleUsage(second), 1);
  win::detail::ReleaseInstanceHandle(second);
  FreeLibrary(module);
}

TEST_F(ModulesTest, EndingTaskReleasesItsLoads) {
  win::testing::ResetDesktop();
  // Loaded outside any task, so no task's end takes it back. The usage goes 1, 3, and then 1 again
  // when the task ends with its two loads unreleased.
  HINSTANCE kept = LoadLibrary("PDUFORMS.DLL");  // outside any task
  win::testing::RunInTask([] {
    LoadLibrary("PDUFORMS.DLL");
    LoadLibrary("PDUFORMS.DLL");
  });
  EXPECT_EQ(GetModuleUsage(kept), 1);
  EXPECT_EQ(unloads, 0);
  FreeLibrary(kept);
  EXPECT_EQ(unloads, 1);
}

}  // namespace
