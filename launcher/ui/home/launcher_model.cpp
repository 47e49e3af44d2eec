/*
 * Turns the launcher state into the maps, texts and rows that QML binds to. A change enters
 * through update(), which edits the state and runs recompute(); that derives every view value
 * afresh, emits viewChanged and then brings an open right-click menu up to date. The row models
 * compare new rows with the ones they hold, so a full rebuild still sends few signals. Hovering
 * and the open menu are handled here, while world selection and links pass a check and go out as
 * signals.
 */
#include "launcher/ui/home/launcher_model.h"

#include <algorithm>

#include "core/net/http_fetch.h"
#include "launcher/ui/kit/web_image_provider.h"

namespace tavrin::launcher::ui {

using i18n::translate;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Pads to six lower-case hex digits, so 0x00FF00 gives "#00ff00" and 0 gives "#000000".
QString colour_name(std::uint32_t rgb) { return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0')); }

// The texts of the screen that never depend on its state.
constexpr const char* static_text_ids[] = {
    "header-title",     "header-settings",    "header-minimize",        "header-maximize",
    "header-close",     "hero-eyebrow",       "hero-headline",          "hero-tagline",
    "news-title",       "news-patch-notes",   "news-patch-notes-label", "servers-title",
    "servers-subtitle", "servers-remembered", "account-dismiss",        "account-add",
    "account-add-code",
};

// A news picture by https address goes through the image service; an
// embedded one (qrc:) is shown as it is.
QString article_picture(const std::optional<std::string>& picture) {
  if (!picture) return {};
  // An empty result means the picture is not one for the image service, and its own text is used.
  QString web = web_image_source(*picture);
  return web.isEmpty() ? q(*picture) : web;
}

// The keys must match the role names given to articles_ in the constructor, because
// RowsModel::data() looks values up by name. The featured article uses the same map.
QVariantMap article_map(const NewsArticle& article) {
  return {{"title", q(article.title)},
          {"summary", q(article.summary)},
          {"category", q(article.category)},
          {"url", q(article.url)},
          {"picture", article_picture(article.picture)}};
}

QVariantList menu_list(const std::vector<MenuRow>& rows) {
  // In a menu where some row has a picture, a row without one keeps the
  // picture's slot, so that every label starts in one column.
  const bool picture_slot = std::ranges::any_of(rows, [](const MenuRow& row) { return !row.icon.empty(); });
  QVariantList list;
  for (const auto& row : rows) {
    // Indexed by the number of row.kind without a range check, so the names must stay in the order
    // of that enum and a new kind needs its name here.
    static constexpr const char* kinds[] = {"game", "picture", "icon", "plain", "separator", "submenu"};
    list.append(QVariantMap{{"kind", QString::fromLatin1(kinds[static_cast<int>(row.kind)])},
                            {"id", q(row.id)},
                            {"label", q(row.label)},
                            {"detail", q(row.detail)},
                            {"icon", q(row.icon)},
                            {"pictureSlot", picture_slot},
                            {"enabled", row.enabled},
                            {"checked", row.checked},
                            {"children", menu_list(row.children)}});
  }
  return list;
}

}  // namespace

// The order of the roles fixes their numbers: the first is Qt::UserRole, the next one higher.
RowsModel::RowsModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

// A valid parent is a row, and rows of a flat list have no children.
int RowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant RowsModel::data(const QModelIndex& index, int role) const {
  // Reverses the numbering of roleNames(): for articles_, Qt::UserRole + 2 is column 2,
  // "category". Built-in roles such as Qt::DisplayRole lie below Qt::UserRole, give a negative
  // column and return an empty value.
  int column = role - Qt::UserRole;
  if (!index.isValid() || index.row() >= count() || column < 0 || column >= roles_.size()) return {};
  return rows_[index.row()].value(QString::fromLatin1(roles_[column]));
}

QHash<int, QByteArray> RowsModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + i, roles_[i]);
  return names;
}

void RowsModel::set_rows(QList<QVariantMap> rows) {
  // recompute() passes its rows here after every change of state, so equal rows must end without a
  // signal.
  if (rows == rows_) return;
  if (rows.size() != rows_.size()) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    // Sent after the reset has ended, so that a receiver reads the new count from a consistent
    // model.
    Q_EMIT countChanged();
    return;
  }
  // As many rows as before: each changed row is updated where it stands, so
  // the view keeps its items, its scroll position and the item under the
  // pointer (a hover changes a card's look, not the row).
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (rows[i] == rows_[i]) continue;
    // Names just the roles whose values differ. Qt reads an empty list as a change of every role.
    QList<int> changed;
    for (int column = 0; column < roles_.size(); ++column) {
      const QString key = QString::fromLatin1(roles_[column]);
      if (rows[i].value(key) != rows_[i].value(key)) changed.append(Qt::UserRole + column);
    }
    // The row is stored before the signal because views read data() in answer to it. The move
    // empties rows[i], so the comparison has to come first.
    rows_[i] = std::move(rows[i]);
    const QModelIndex at = index(static_cast<int>(i));
    Q_EMIT dataChanged(at, at, changed);
  }
}

LauncherModel::LauncherModel(QObject* parent)
    : QObject(parent),
      articles_({"title", "summary", "category", "url", "picture"}, this),
      worlds_({"worldId", "name", "face", "art", "availabilityWord", "availabilityIcon", "selected", "tag",
               "tooltip", "clickable"},
              this),
      accounts_({"subject", "name", "running", "active"}, this) {
  // Fills the derived values from the default state, so the first QML bindings already find their
  // keys.
  recompute();
}

LauncherModel::~LauncherModel() = default;

void LauncherModel::update(const std::function<void(LauncherState&)>& change) {
  change(state_);
  recompute();
}

// Without the ui:: prefix the member of the same name would hide the free function.
QString LauncherModel::scene_picture() const { return q(ui::scene_picture(state_.preferences.scene)); }

QString LauncherModel::hovered_world() const { return q(state_.hovered_world.value_or("")); }

// Resolved at each read, so the viewChanged sent by refresh() is enough to bring the text in a new
// language.
QString LauncherModel::status_message() const {
  return q(i18n::resolve_localized_text(state_.status_message));
}

void LauncherModel::selectWorld(const QString& id) {
  if (state_.save_in_flight) return;  // a click made while a save runs is ignored
  emit worldSelected(id);
}

void LauncherModel::openLink(const QString& url) {
  // Only plain https addresses reach the system browser.
  if (!core::is_allowed_https_url(url.toStdString())) return;
  emit openLinkRequested(url);
}

void LauncherModel::hoverWorld(const QString& id) {
  // Stays empty for an empty id and during a save, so both cases clear the hover.
  std::optional<std::string> hovered;
  if (!id.isEmpty() && !state_.save_in_flight) hovered = id.toStdString();
  // Spares a full recompute() when the hovered world stays the same.
  if (hovered == state_.hovered_world) return;
  update([&](LauncherState& state) { state.hovered_world = std::move(hovered); });
}

void LauncherModel::leaveWorld(const QString& id) {
  // The next card may have been entered first (a row scrolled under a still
  // pointer); its hover stays.
  if (state_.hovered_world == id.toStdString()) hoverWorld({});
}

QVariantList LauncherModel::contextMenuRows() {
  // Reads and clears the flag in one step, so one right press yields the copy menu once.
  bool copy_mode = std::exchange(copy_id_menu_requested_, false);
  if (copy_mode) {
    // With a snapshot left here, recompute() would announce the right-click menu's rows while the
    // copy menu is showing.
    open_menu_.reset();
    return menu_list(copy_id_menu_rows());
  }
  // Stored before the signal, and the rows are built after it: if a receiver calls update(),
  // recompute() may replace the snapshot, and the rows returned then show the newer one.
  open_menu_ = ui::menu_snapshot(state_);
  emit contextMenuOpened();
  return menu_list(menu_rows(*open_menu_, MenuTarget::HomeScreen));
}

void LauncherModel::contextMenuClosed() { open_menu_.reset(); }

// Runs in one pass over state_. The row models signal during the pass, when values set further
// down are still those of the previous one; viewChanged comes after all of them are set.
void LauncherModel::recompute() {
  // A save in flight shows no hover look.
  if (state_.save_in_flight) state_.hovered_world.reset();

  texts_.clear();
  // Translated again each time, since the language may have changed since the last pass.
  for (const char* id : static_text_ids) texts_.insert(QString::fromLatin1(id), q(translate(id)));

  update_notice_.clear();
  if (auto notice = ui::update_notice(state_.launcher_update, state_.game)) {
    update_notice_ = {
        {"visible", true}, {"text", q(notice->text)}, {"hasButton", notice->button.has_value()}};
    // The three button keys exist only when hasButton is true.
    if (notice->button) {
      update_notice_.insert("buttonId", q(notice->button->id));
      update_notice_.insert("buttonLabel", q(notice->button->label));
      update_notice_.insert("buttonEnabled", notice->button->enabled);
    }
  } else {
    update_notice_ = {{"visible", false}, {"text", QString()}, {"hasButton", false}};
  }

  NewsPanelView news = ui::news_panel(state_);
  news_panel_ = {{"hasFeatured", news.featured.has_value()},
                 {"featured", news.featured ? article_map(*news.featured) : QVariantMap{}},
                 {"placeholder", q(news.placeholder)},
                 {"notesEnabled", news.notes_enabled},
                 {"refreshEnabled", news.refresh_enabled},
                 {"refreshLabel", q(news.refresh_label)},
                 {"refreshTooltip", q(news.refresh_tooltip)}};
  // Holds the articles besides the featured one, which travels in news_panel_.
  QList<QVariantMap> article_rows;
  for (const auto& article : news.rows) article_rows.append(article_map(article));
  articles_.set_rows(std::move(article_rows));

  QList<QVariantMap> card_rows;
  selected_world_index_ = -1;
  for (const auto& card : world_cards(state_)) {
    // The first selected card wins. Its index is the number of rows added before it: with two
    // cards ahead, 2.
    if (card.selected && selected_world_index_ < 0)
      selected_world_index_ = static_cast<int>(card_rows.size());
    card_rows.append({{"worldId", q(card.id)},
                      {"name", q(card.name)},
                      {"face", q(card.face)},
                      {"art", q(card.art.value_or(""))},
                      {"availabilityWord", q(card.availability_word)},
                      {"availabilityIcon", q(card.availability_icon)},
                      {"selected", card.selected},
                      {"tag", q(card.tag)},
                      {"tooltip", q(card.tooltip)},
                      {"clickable", card.enabled}});
  }
  worlds_.set_rows(std::move(card_rows));
  worlds_placeholder_ = q(ui::worlds_placeholder(state_).value_or(""));

  AccountPanelView panel = ui::account_panel(state_);
  QVariantList badges;
  QStringList badge_texts;
  for (const auto& badge : panel.badges) {
    badge_texts.append(q(badge.text));
    badges.append(QVariantMap{{"text", q(badge.text)},
                              {"colour", colour_name(badge.colour)},
                              {"style", static_cast<int>(badge.style)}});
  }
  QVariantList buttons;
  for (const auto& button : panel.buttons) {
    buttons.append(QVariantMap{{"id", q(button.id)},
                               {"label", q(button.label)},
                               {"accessibleName", q(button.accessible_name)},
                               {"enabled", button.enabled},
                               {"primary", button.primary}});
  }
  // Absent parts become empty strings and a missing status gets "#000000", so hasStatus and
  // hasBeta tell whether those parts exist.
  account_panel_ = {{"mainLine", q(panel.main_line.value_or(""))},
                    {"emailLine", q(panel.email_line.value_or(""))},
                    {"hasStatus", panel.status_line.has_value()},
                    {"statusText", q(panel.status_line ? panel.status_line->text : "")},
                    {"statusColour", colour_name(panel.status_line ? panel.status_line->colour : 0)},
                    {"badges", badges},
                    {"badgeTexts", badge_texts},
                    {"buttons", buttons},
                    {"hasBeta", panel.beta.has_value()},
                    {"betaText", q(panel.beta ? panel.beta->text : "")},
                    {"betaLinkLabel", q(panel.beta ? panel.beta->link_label : "")},
                    {"betaLinkUrl", q(panel.beta ? panel.beta->link_url.value_or("") : "")},
                    {"avatarFile", q(panel.avatar_file.value_or(""))},
                    {"onlineDot", panel.online_dot}};

  AccountsMenu menu = accounts_menu(state_);
  // Here "running" is a text, while "active" is a true or false value.
  QList<QVariantMap> account_rows;
  for (const auto& row : menu.rows) {
    account_rows.append({{"subject", q(row.subject)},
                         {"name", q(row.name)},
                         {"running", q(row.running)},
                         {"active", row.active}});
  }
  accounts_.set_rows(std::move(account_rows));
  accounts_add_rows_ = menu.add_rows;

  MessageBarView bar = ui::message_bar(state_);
  message_bar_ = {{"visible", bar.visible}, {"text", q(bar.text)}, {"fading", bar.fading}};

  emit viewChanged();

  // The open right-click menu follows the state (the game folder appearing,
  // a sign-in ending); its rows are built again only when what they show
  // changed.
  if (open_menu_) {
    MenuSnapshot now = ui::menu_snapshot(state_);
    if (now != *open_menu_) {
      // Stored before the signal, so a receiver that calls update() is compared with the new
      // snapshot and the same rows are not announced twice.
      open_menu_ = std::move(now);
      emit contextMenuChanged(menu_list(menu_rows(*open_menu_, MenuTarget::HomeScreen)));
    }
  }
}

}  // namespace tavrin::launcher::ui
