// PDUFORMS.DLL, the template library: serves service templates by service id
// to every translator of the desktop through three exports taken by name. The
// templates are compiled once, for the first user, from the template file
// "pduforms.txt" in the suite directory (syntax: template_file.h) and freed by
// the last user. What iGetServiceTemplate hands out stays owned by the library.
#pragma once

#include <cstdint>
#include <filesystem>

#include "win/types.h"

namespace pduforms {

constexpr char kModuleName[] = "PDUFORMS.DLL";
constexpr char kTemplateFileName[] = "pduforms.txt";

// iGetServiceTemplate for a service id the file does not define.
constexpr int kUnknownService = -2;
// iInitSvcTemplate when the template file does not compile.
constexpr int kBadTemplateFile = -3;

// Registers the library with the desktop's module registry, by name.
void RegisterPduforms();

// The file the library compiles.
std::filesystem::path TemplateFilePath();

// Exports. 0 = ready; kBadTemplateFile (with the file, line and reason in the
// debug output) when the file does not compile. A missing file gives a library
// without templates.
int iInitSvcTemplate();
void iFreeSvcTemplate();
// (1, service id, out item list, out OID store) -> 0, kUnknownService, or -1
// when the library is not initialised or the first argument is not 1.
int iGetServiceTemplate(int which, WORD service, const std::uint8_t** items, const std::uint8_t** oids);

}  // namespace pduforms
