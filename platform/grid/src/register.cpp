/*
 * Registers the grid module before its control class, and takes the two down in the reverse order.
 */
#include "grid/exports.h"
#include "grid/spreadsheet.h"

namespace grid {

void RegisterGridModule() {
  win::RegisterModule(kModuleName, GridModuleDefinition());
  win::RegisterVbxClass(kModuleName, kClassName, &CreateSpreadSheet);
}

void UnregisterGridModule() {
  win::UnregisterVbxClass(kModuleName, kClassName);
  win::UnregisterModule(kModuleName);
}

}  // namespace grid
