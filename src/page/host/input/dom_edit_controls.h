#pragma once
// The overlay's Qt controls: a transparent line edit and memo that turn their key, mouse and
// input-method events into the editor's handlers. Included by the editor and its tests only.
#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>

class TDomEdit;
class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;

// What a control knows of the input method: the open composition and the last commit.
struct TImeState {
  QString composition;  // non-empty: a composition is open
  QString result;       // kept until the next key or composition
};

// Qt key event -> the original's key code, character and shift set.
void convertKeyEvent(const QKeyEvent* event, uint16_t& key, char32_t& keyChar, uint16_t& shift);

class TDomEditLine : public QLineEdit {
 public:
  TDomEditLine(TDomEdit& owner, QWidget* parent);
  TImeState ime;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  TDomEdit& FOwner;
};

// Whether a line edit's text is a number ("-1,234.56"): a double click takes it whole.
bool isNumberText(const QString& text);

class TDomEditMemo : public QPlainTextEdit {
 public:
  TDomEditMemo(TDomEdit& owner, QWidget* parent);
  TImeState ime;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TDomEdit& FOwner;
};
