#include "bootward/imgedit.h"

namespace bootward {

int iEdit46kCfg(const std::string&, const std::string&, std::chrono::milliseconds) { return kEditUnreadable; }

int iEdit52kCfg(const std::string&, int, const std::string&, const std::string&, const std::string&,
                const std::string&, std::chrono::milliseconds) {
  return kEditUnreadable;
}

int iEditPrbCfg(const std::string&, int, const std::string&, const std::string&, std::chrono::milliseconds) {
  return kEditUnreadable;
}

int iRewriteBootpLine(const std::string&, const std::string&, const std::string&, const std::string&,
                      std::chrono::milliseconds) {
  return kEditUnreadable;
}

bool bLineHasKey(const std::string&, const std::string&) { return false; }

bool bLineHasIp(const std::string&, const std::string&) { return false; }

std::string s46kCfgText(const std::string& text, const std::string&, int* pnResult) {
  *pnResult = kEditNoLine;
  return text;
}

std::string s52kCfgText(const std::string& text, int, const std::string&, const std::string&, const std::string&,
                        const std::string&, int* pnResult) {
  *pnResult = kEditNoLine;
  return text;
}

std::string sPrbCfgText(const std::string& text, int, const std::string&, const std::string&, int* pnResult) {
  *pnResult = kEditNoLine;
  return text;
}

std::string sBootpText(const std::string& text, const std::string&, const std::string&, const std::string&,
                       int* pnResult) {
  *pnResult = kEditNoLine;
  return text;
}

}  // namespace bootward
