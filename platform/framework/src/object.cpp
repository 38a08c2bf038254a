/*
 * Gives objects type information at run time. Each class has a static record that points to its
 * base class's record; kind tests climb that chain, and CreateObject calls the factory stored in
 * the record. Records registered by the program are gathered in one linker section, which FromName
 * scans.
 */
#include "framework/object.h"

#include <cstring>
#include <new>

#include "framework/exceptions.h"

// The linker bounds the registry section; weak so that a program without any
// record still links.
extern "C" {
// The linker defines such start and stop symbols for a section whose name is a valid C identifier.
// Hidden visibility ties them to the section of the module they are linked into.
extern const CRuntimeClass* const __start_tessaron_classes[] __attribute__((weak, visibility("hidden")));
extern const CRuntimeClass* const __stop_tessaron_classes[] __attribute__((weak, visibility("hidden")));
}

const CRuntimeClass CObject::classCObject = {"CObject", int(sizeof(CObject)), kNoSchema, nullptr, nullptr};
TESSARON_REGISTER_CLASS(CObject)

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

void CObject::Serialize(CArchive&) {}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

BOOL CObject::IsSerializable() const { return GetRuntimeClass()->IsSerializable(); }

CObject* CRuntimeClass::CreateObject() const {
  // A class without a factory cannot be created by its record and yields null.
  if (m_pfnCreateObject == nullptr) return nullptr;
  try {
    return m_pfnCreateObject();
  } catch (const std::bad_alloc&) {
    // Callers see the framework's own memory exception; other exceptions from a constructor pass
    // through unchanged.
    ThrowMemoryException();
  }
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
  if (pBaseClass == nullptr) return FALSE;
  // The walk starts at this record, so a class counts as derived from itself. Records are compared
  // by address, not by name.
  for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
    if (c == pBaseClass) return TRUE;
  return FALSE;
}

const CRuntimeClass* const* CRuntimeClass::RegistryBegin() { return __start_tessaron_classes; }
const CRuntimeClass* const* CRuntimeClass::RegistryEnd() { return __stop_tessaron_classes; }

const CRuntimeClass* CRuntimeClass::FromName(const char* lpszClassName) {
  if (lpszClassName == nullptr) return nullptr;
  // The match is case-sensitive and the first one found wins; empty slots are skipped.
  for (auto it = RegistryBegin(); it != RegistryEnd(); ++it)
    if (*it != nullptr && std::strcmp((*it)->m_lpszClassName, lpszClassName) == 0) return *it;
  return nullptr;
}
