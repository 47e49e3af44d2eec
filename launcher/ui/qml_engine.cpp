/*
 * Links the QML module's static plugin into the program and gives the engine the resource path
 * where its files lie.
 */
#include "launcher/ui/qml_engine.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QQmlEngine>

Q_IMPORT_QML_PLUGIN(Tavrin_UiPlugin)

namespace tavrin::launcher::ui {

void prepare_qml_engine(QQmlEngine& engine) { engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

QUrl module_file_url(const QString& file) { return QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/Ui/") + file); }

}  // namespace tavrin::launcher::ui
