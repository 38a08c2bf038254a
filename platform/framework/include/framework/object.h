// The framework's object base and its run-time class records. Every class
// declared with one of the DECLARE_ macros has one constant record (name,
// object size, schema, creator, base class); the records of a program form the
// class registry that the archive consults to create objects by name.
//
// The registry is constant data: each IMPLEMENT_ macro places a pointer to its
// record in one linker section, so nothing is linked at start-up and no task
// can change what another one sees.
#pragma once

#include "win/types.h"

class CArchive;
class CObject;

// Schema of a class that has run-time type information only: it cannot be
// written to or read from an archive.
constexpr UINT kNoSchema = 0xFFFF;

struct CRuntimeClass {
  const char* m_lpszClassName;
  // The object size as the record states it (for the stored Win16 classes
  // this is their 16-bit size, not the native one).
  int m_nObjectSize;
  UINT m_wSchema;
  // Makes a new empty object; null for classes without dynamic creation.
  CObject* (*m_pfnCreateObject)();
  const CRuntimeClass* m_pBaseClass;

  // A new empty object of this class, or null when the class cannot be
  // created dynamically. Raises CMemoryException when memory runs out.
  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
  BOOL IsSerializable() const { return m_wSchema != kNoSchema && m_pfnCreateObject != nullptr; }

  // The registered class of that exact name, or null.
  static const CRuntimeClass* FromName(const char* lpszClassName);
  // Calls visit for every registered record, in link order.
  template <class Visit>
  static void ForEach(Visit visit);

  // First and one-past-last entry of the registry section.
  static const CRuntimeClass* const* RegistryBegin();
  static const CRuntimeClass* const* RegistryEnd();
};

template <class Visit>
void CRuntimeClass::ForEach(Visit visit) {
  for (auto it = RegistryBegin(); it != RegistryEnd(); ++it)
    if (*it != nullptr) visit(**it);
}

class CObject {
 public:
  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;
  // Writes or reads the object's own fields; the base has none.
  virtual void Serialize(CArchive& ar);
  // Kept for the slot order of the object base; the suite overrides neither.
  virtual void AssertValid() const {}
  virtual void Dump() const {}

  BOOL IsKindOf(const CRuntimeClass* pClass) const;
  BOOL IsSerializable() const;

  static const CRuntimeClass classCObject;

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)            \
 public:                                       \
  static const CRuntimeClass class##class_name; \
  const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

// A serial class also has the archive extraction of a pointer to it, which
// accepts only an object of that class (or one derived from it).
#define DECLARE_SERIAL(class_name) \
  DECLARE_DYNCREATE(class_name)    \
  friend CArchive& operator>>(CArchive& ar, class_name*& pObject);

#define TESSARON_CLASS_SECTION "tessaron_classes"

#define TESSARON_REGISTER_CLASS(class_name)                                                      \
  [[gnu::used, gnu::section(TESSARON_CLASS_SECTION)]] static const CRuntimeClass* const          \
      tessaron_class_entry_##class_name = RUNTIME_CLASS(class_name);

#define TESSARON_IMPLEMENT_RECORD(class_name, base_class_name, size, schema, create)          \
  const CRuntimeClass class_name::class##class_name = {#class_name, size, schema, create,     \
                                                       RUNTIME_CLASS(base_class_name)};       \
  const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); } \
  TESSARON_REGISTER_CLASS(class_name)

#define TESSARON_IMPLEMENT_CREATE(class_name) \
  CObject* class_name::CreateObject() { return new class_name; }

#define TESSARON_IMPLEMENT_EXTRACT(class_name)                                      \
  CArchive& operator>>(CArchive& ar, class_name*& pObject) {                        \
    pObject = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));   \
    return ar;                                                                      \
  }

// The _AS forms record a given object size instead of the native one, for
// classes whose records must state their 16-bit size.
#define IMPLEMENT_DYNAMIC_AS(class_name, base_class_name, size) \
  TESSARON_IMPLEMENT_RECORD(class_name, base_class_name, size, kNoSchema, nullptr)
#define IMPLEMENT_DYNCREATE_AS(class_name, base_class_name, size)                          \
  TESSARON_IMPLEMENT_CREATE(class_name)                                                    \
  TESSARON_IMPLEMENT_RECORD(class_name, base_class_name, size, kNoSchema, &class_name::CreateObject)
#define IMPLEMENT_SERIAL_AS(class_name, base_class_name, schema, size)                     \
  TESSARON_IMPLEMENT_CREATE(class_name)                                                    \
  TESSARON_IMPLEMENT_RECORD(class_name, base_class_name, size, schema, &class_name::CreateObject) \
  TESSARON_IMPLEMENT_EXTRACT(class_name)

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  IMPLEMENT_DYNAMIC_AS(class_name, base_class_name, int(sizeof(class_name)))
#define IMPLEMENT_DYNCREATE(class_name, base_class_name) \
  IMPLEMENT_DYNCREATE_AS(class_name, base_class_name, int(sizeof(class_name)))
#define IMPLEMENT_SERIAL(class_name, base_class_name, schema) \
  IMPLEMENT_SERIAL_AS(class_name, base_class_name, schema, int(sizeof(class_name)))
