#include "script/script_records.h"

TFunction::TFunction() {
  inparamVal.Initialize();
  list.Initialize();
}

TFunction::~TFunction() {
  inparamVal.Finalize();
  list.Finalize();
}
