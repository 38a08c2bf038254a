/*
 * Checks the run-time class records behind CObject: kinship along base classes, creation by
 * record, lookup by name, and the framework's exceptions. The classes from test_classes.h cover
 * the SERIAL, DYNCREATE and DYNAMIC declarations, so a test can contrast what each kind of record
 * allows. The tests share no state beyond the process-wide class registry and can run in any
 * order.
 */
#include "framework/object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/exceptions.h"
#include "test_classes.h"

// Stands at global scope because the classes are declared there; their members could not be
// defined from inside the unnamed namespace below.
TEST_CLASSES_IMPLEMENTATION

namespace {

TEST(CRuntimeClassTest, IsKindOfFollowsTheBaseChain) {
  CShape shape;
  CCircle circle;
  CTool tool;
  struct Case {
    const CObject* object;
    const CRuntimeClass* pClass;
    bool expected;
  } cases[] = {
      {&shape, RUNTIME_CLASS(CShape), true},    {&shape, RUNTIME_CLASS(CObject), true},
      {&shape, RUNTIME_CLASS(CCircle), false},  {&circle, RUNTIME_CLASS(CShape), true},
      {&circle, RUNTIME_CLASS(CCircle), true},  {&circle, RUNTIME_CLASS(CTool), false},
      {&tool, RUNTIME_CLASS(CObject), true},    {&tool, nullptr, false},
  };
  // The bool cast makes any non-zero BOOL count as true.
  for (const Case& c : cases)
    EXPECT_EQ(bool(c.object->IsKindOf(c.pClass)), c.expected)
        << c.object->GetRuntimeClass()->m_lpszClassName << " of "
        << (c.pClass ? c.pClass->m_lpszClassName : "null");
}

TEST(CRuntimeClassTest, RecordsStateNameSchemaAndBase) {
  const CRuntimeClass* circle = RUNTIME_CLASS(CCircle);
  EXPECT_STREQ(circle->m_lpszClassName, "CCircle");
  EXPECT_EQ(circle->m_wSchema, 2);
  EXPECT_EQ(circle->m_pBaseClass, RUNTIME_CLASS(CShape));
  EXPECT_EQ(circle->m_nObjectSize, int(sizeof(CCircle)));
  // DECLARE_DYNCREATE takes no schema number, so the record holds kNoSchema, whereas CCircle's 2
  // comes from its IMPLEMENT_SERIAL line.
  EXPECT_EQ(RUNTIME_CLASS(CTool)->m_wSchema, kNoSchema);
  EXPECT_EQ(RUNTIME_CLASS(CObject)->m_pBaseClass, nullptr);
}

TEST(CRuntimeClassTest, DynamicCreationOnlyWhereDeclared) {
  // The caller owns what CreateObject returns, hence the unique_ptr.
  std::unique_ptr<CObject> circle(RUNTIME_CLASS(CCircle)->CreateObject());
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(circle->GetRuntimeClass(), RUNTIME_CLASS(CCircle));
  std::unique_ptr<CObject> tool(RUNTIME_CLASS(CTool)->CreateObject());
  ASSERT_NE(tool, nullptr);
  EXPECT_TRUE(tool->IsKindOf(RUNTIME_CLASS(CTool)));
  // CMarker is only DYNAMIC: it has a record but no way to create an object, and the result is
  // null rather than an exception.
  EXPECT_EQ(RUNTIME_CLASS(CMarker)->CreateObject(), nullptr);
  EXPECT_EQ(RUNTIME_CLASS(CObject)->CreateObject(), nullptr);

  EXPECT_TRUE(circle->IsSerializable());
  EXPECT_FALSE(tool->IsSerializable());
  EXPECT_FALSE(CMarker().IsSerializable());
}

TEST(CRuntimeClassTest, RegistryFindsEveryLinkedClassByExactName) {
  for (const CRuntimeClass* c : {RUNTIME_CLASS(CObject), RUNTIME_CLASS(CShape), RUNTIME_CLASS(CCircle),
                                 RUNTIME_CLASS(CTool), RUNTIME_CLASS(CMarker), RUNTIME_CLASS(CMemoryException),
                                 RUNTIME_CLASS(CArchiveException)})
    EXPECT_EQ(CRuntimeClass::FromName(c->m_lpszClassName), c) << c->m_lpszClassName;
  EXPECT_EQ(CRuntimeClass::FromName("cshape"), nullptr);
  EXPECT_EQ(CRuntimeClass::FromName("CNoSuchClass"), nullptr);
  EXPECT_EQ(CRuntimeClass::FromName(nullptr), nullptr);

  int seen = 0;
  // Adds 1 per matching record, so a class registered twice would give 2.
  CRuntimeClass::ForEach([&](const CRuntimeClass& c) { seen += std::string(c.m_lpszClassName) == "CShape"; });
  EXPECT_EQ(seen, 1);
}

TEST(FrameworkExceptions, CarryTheirCauseAndClass) {
  try {
    ThrowArchiveException(CArchiveException::endOfFile);
  } catch (CException& e) {
    // Must pass before the downcast below, since the handler caught only a CException; ASSERT
    // leaves the test on failure.
    ASSERT_TRUE(e.IsKindOf(RUNTIME_CLASS(CArchiveException)));
    EXPECT_EQ(static_cast<CArchiveException&>(e).m_cause, 3);
  }
  try {
    ThrowFileException(CFileException::OsErrorToException(2), 2);
  } catch (CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(e.m_lOsError, 2);
  }
  EXPECT_THROW(ThrowMemoryException(), CMemoryException);
}

}  // namespace
