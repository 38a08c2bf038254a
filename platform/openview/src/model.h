// The platform's model and the call log, desktop-wide as the platform's own
// data is; the platform window, the client calls' handlers and the libraries
// share it.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "openview/testing.h"
#include "win/types.h"

namespace openview::detail {

struct MenuItem {
  short menu = 0;
  std::string text;
  WORD item = 0, kind = 0;
  short symbolType = 0;
};
struct Menu {
  short id = 0;
  std::string text;
};

struct Model {
  std::string mapName = "UNTITLED";
  std::vector<testing::Object> objects;
  WORD currentObject = 0;
  std::vector<std::string> sources;
  std::vector<testing::Category> categories;
  std::vector<testing::Alarm> alarms;
  WORD nextInstance = 1;
  std::vector<Menu> menus;
  std::vector<MenuItem> items;
  std::vector<WORD> symbolTypes;
  std::vector<HWND> clients;
  std::vector<testing::CallRecord> log;
  std::map<std::string, std::deque<int>> injected;
  testing::TrapCounters traps;
  int trapPort = 0;
};
Model& M();

// The injected result of `call`, if one is waiting (it is taken).
std::optional<int> Injected(const std::string& call);
// Appends to the log; returns result.
int Log(const std::string& call, const std::string& args, int result);

// Parses a map file; false with the line and reason.
bool ParseMap(const std::string& text, Model& into, std::string* error);
std::string MapText(const Model& m);

// Bounded text out of a record field.
std::string Field(const BYTE* p, std::size_t size);
void PutField(BYTE* p, std::size_t size, const std::string& text);

// Re-draws the platform window's lists.
void Refresh();

}  // namespace openview::detail
