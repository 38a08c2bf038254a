// Small classes of every kind of run-time record, shared by the object and
// archive tests.
#pragma once

#include "framework/archive.h"
#include "framework/object.h"

class CShape : public CObject {
  DECLARE_SERIAL(CShape)
 public:
  WORD m_wSide = 0;
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring())
      ar << m_wSide;
    else
      ar >> m_wSide;
  }
};

class CCircle : public CShape {
  DECLARE_SERIAL(CCircle)
 public:
  DWORD m_dwRadius = 0;
  void Serialize(CArchive& ar) override {
    CShape::Serialize(ar);
    if (ar.IsStoring())
      ar << m_dwRadius;
    else
      ar >> m_dwRadius;
  }
};

// Holds (and owns) one further object, to show nesting and back references.
class CFrame : public CObject {
  DECLARE_SERIAL(CFrame)
 public:
  CObject* m_pInner = nullptr;
  ~CFrame() override { delete m_pInner; }
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring())
      ar << m_pInner;
    else
      ar >> m_pInner;
  }
};

// Owns two further objects.
class CPair : public CObject {
  DECLARE_SERIAL(CPair)
 public:
  CObject* m_pFirst = nullptr;
  CObject* m_pSecond = nullptr;
  ~CPair() override {
    delete m_pFirst;
    delete m_pSecond;
  }
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << m_pFirst << m_pSecond;
    } else {
      ar >> m_pFirst;
      ar >> m_pSecond;
    }
  }
};

class CTool : public CObject {
  DECLARE_DYNCREATE(CTool)
};

class CMarker : public CObject {
  DECLARE_DYNAMIC(CMarker)
};

// Schema 1, 2 and 1 for CShape, CCircle and CFrame.
#define TEST_CLASSES_IMPLEMENTATION           \
  IMPLEMENT_SERIAL(CShape, CObject, 1)        \
  IMPLEMENT_SERIAL(CCircle, CShape, 2)        \
  IMPLEMENT_SERIAL(CFrame, CObject, 1)        \
  IMPLEMENT_SERIAL(CPair, CObject, 1)         \
  IMPLEMENT_DYNCREATE(CTool, CObject)         \
  IMPLEMENT_DYNAMIC(CMarker, CObject)
