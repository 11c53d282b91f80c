#include "script/js_value.h"

#include <vector>

TJsValue::TJsValue() {
  FRoot = getOnePTJsValueUnitFromPool();
  FRoot->model = jvm_root;
}

TJsValue::~TJsValue() {
  PTJsValueUnit root;
  {
    TScriptStoreGuard g;
    root = FRoot;
    FRoot = nullptr;
  }
  returnOnJsValueToPool(root);
}

void TJsValue::lockForBind(bool) { scriptStoreLock(); }
void TJsValue::unlockForBind() { scriptStoreUnlock(); }

void TJsValue::clear() {
  std::vector<PTJsValueUnit> old;
  {
    TScriptStoreGuard g;
    if (isValidJsValueUnit(FRoot)) old.swap(FRoot->data);
  }
  for (PTJsValueUnit c : old) returnOnJsValueToPool(c);
}
