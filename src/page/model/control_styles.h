#pragma once
// The styles of drawn controls: list rows ("cbi-" keys), button icons ("b-ico" keys) and
// inputs (title, icons, placeholder, picker and items), and the division of an input's
// work area into title, left icon and edit areas. Unknown layout and data-type names read
// as the empty text would. Live records, draw thread.
#include "page/model/dom.h"

// trackHover: hover colours that differ set mouseMoveNeedRepaint (inputs pass false).
void accountListItemStyle(PTDom dom, bool trackHover);
void accountButtonStyle(PTDom dom);
void accountInputVerify(PTDom dom);
void account_Input(PTDom dom);
