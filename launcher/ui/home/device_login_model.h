// The device sign-in window's model: the address to visit, the code to type
// there and the QR code of both, fixed when the window opens, and the
// window's texts in the current language. It owns no sign-in logic: its
// Cancel asks the host to close the window, and the host reports every
// closing to the home screen, which cancels the flow.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include "launcher/ui/kit/qr_card.h"

namespace tavrin::launcher::ui {

// The window's size and minimum, in logical pixels.
inline constexpr int device_window_width = 460;
inline constexpr int device_window_height = 620;
inline constexpr int device_window_min_width = 420;
inline constexpr int device_window_min_height = 560;

class DeviceLoginModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The device sign-in opens its own window")
  Q_PROPERTY(QString userCode READ user_code CONSTANT)
  Q_PROPERTY(QString verificationAddress READ verification_address CONSTANT)
  Q_PROPERTY(bool hasQr READ has_qr CONSTANT)
  Q_PROPERTY(int qrCardSize READ qr_card_size CONSTANT)
  Q_PROPERTY(QString heading READ heading NOTIFY textsChanged)
  Q_PROPERTY(QString instructions READ instructions NOTIFY textsChanged)
  Q_PROPERTY(QString scanHint READ scan_hint NOTIFY textsChanged)
  Q_PROPERTY(QString waiting READ waiting NOTIFY textsChanged)
  Q_PROPERTY(QString cancelLabel READ cancel_label NOTIFY textsChanged)

 public:
  // `complete_address` is what the QR code carries.
  DeviceLoginModel(std::string user_code, std::string verification_address, std::string_view complete_address,
                   QObject* parent = nullptr);

  QString user_code() const { return user_code_; }
  QString verification_address() const { return verification_address_; }
  bool has_qr() const { return qr_.has_value(); }
  int qr_card_size() const { return qr_ ? qr_card_px(*qr_) : 0; }
  const std::optional<QrMatrix>& qr() const { return qr_; }

  QString heading() const;
  QString instructions() const;
  QString scan_hint() const;
  QString waiting() const;
  QString cancel_label() const;

  // The UI language changed: the texts are read again.
  void retranslate() { Q_EMIT textsChanged(); }

  // The Cancel button and Escape.
  Q_INVOKABLE void cancel() { Q_EMIT closeRequested(); }

 signals:
  void textsChanged();
  void closeRequested();

 private:
  QString user_code_;
  QString verification_address_;
  std::optional<QrMatrix> qr_;
};

}  // namespace tavrin::launcher::ui
