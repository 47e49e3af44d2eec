/*
 * Fills the device sign-in window's model: the code, address and QR matrix are converted once, at
 * construction, while each text is translated again on every read. That is why retranslate() only
 * has to emit textsChanged for bindings to pick up a new language.
 */
#include "launcher/ui/home/device_login_model.h"

#include "launcher/i18n/localization.h"

namespace tavrin::launcher::ui {

namespace {

QString tr_id(const char* id) { return QString::fromStdString(i18n::translate(id)); }

}  // namespace

// An address too long to encode leaves qr_ empty, so has_qr() is false.
DeviceLoginModel::DeviceLoginModel(std::string user_code, std::string verification_address,
                                   std::string_view complete_address, QObject* parent)
    : QObject(parent),
      user_code_(QString::fromStdString(user_code)),
      verification_address_(QString::fromStdString(verification_address)),
      qr_(encode_qr(complete_address)) {}

QString DeviceLoginModel::heading() const { return tr_id("device-heading"); }
QString DeviceLoginModel::instructions() const { return tr_id("device-instructions"); }
QString DeviceLoginModel::scan_hint() const { return tr_id("device-scan"); }
QString DeviceLoginModel::waiting() const { return tr_id("device-waiting"); }
QString DeviceLoginModel::cancel_label() const { return tr_id("common-cancel"); }

}  // namespace tavrin::launcher::ui
