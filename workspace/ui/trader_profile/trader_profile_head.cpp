#include "workspace/ui/trader_profile/trader_profile_head.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/press_activation.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

const char* const headNumberKeys[4] = {"posts", "likes", "followers", "following"};
const char* const headNumberTitles[4] = {"Posts", "Likes", "Followers", "Following"};

QWidget* headBody()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    return body;
}

GlassCardOptions headOptions()
{
    GlassCardOptions options;
    options.key = QStringLiteral("trader-profile-header");
    return options;
}

} // namespace

TraderProfileHeader::TraderProfileHeader(TraderProfileHeaderInputs inputs, QWidget* parent)
    : GlassCard(headBody(), headOptions(), parent), _inputs(std::move(inputs))
{
    QWidget* body = child();
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    auto* top = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    _name = plainLabel({}, body);
    _name->setObjectName(QStringLiteral("profile-head-name"));
    setTextRole(_name, TextRole::headlineSmall);
    names->addWidget(_name);
    _handle = plainLabel({}, body);
    _handle->setObjectName(QStringLiteral("profile-head-handle"));
    setTextRole(_handle, TextRole::bodySmall);
    names->addWidget(_handle);
    _joined = plainLabel({}, body);
    setTextRole(_joined, TextRole::bodySmall);
    names->addWidget(_joined);
    top->addLayout(names, 1);
    _edit = new QPushButton(QStringLiteral("Edit profile"), body);
    _edit->setObjectName(QStringLiteral("profile-head-edit"));
    _edit->setAutoDefault(true);
    setButtonKind(_edit, ButtonKind::outlined);
    connect(_edit, &QPushButton::clicked, this, [this] {
        if (_inputs.onEdit)
            _inputs.onEdit();
    });
    top->addWidget(_edit, 0, Qt::AlignTop);
    _public = new QPushButton(QStringLiteral("Public profile"), body);
    _public->setObjectName(QStringLiteral("profile-head-public"));
    _public->setAutoDefault(true);
    setButtonKind(_public, ButtonKind::text);
    connect(_public, &QPushButton::clicked, this, [this] {
        if (_inputs.onPublic)
            _inputs.onPublic();
    });
    top->addWidget(_public, 0, Qt::AlignTop);
    column->addLayout(top);
    _bio = plainLabel({}, body);
    _bio->setWordWrap(true);
    setTextRole(_bio, TextRole::bodyMedium);
    column->addWidget(_bio);

    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(24);
    for (int i = 0; i < 4; ++i) {
        auto* box = new QWidget(body);
        box->setObjectName(QStringLiteral("profile-head-") + QLatin1String(headNumberKeys[i]));
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(0);
        _values[i] = plainLabel({}, box);
        setTextRole(_values[i], TextRole::titleMedium);
        boxColumn->addWidget(_values[i]);
        auto* title = plainLabel(QString::fromLatin1(headNumberTitles[i]), box);
        setTextRole(title, TextRole::bodySmall);
        boxColumn->addWidget(title);
        if (i >= 2) {
            box->setFocusPolicy(Qt::StrongFocus);
            box->setCursor(Qt::PointingHandCursor);
            activateOnPress(box, [this, i] {
                const std::function<void()>& open = i == 2 ? _inputs.openFollowers : _inputs.openFollowing;
                if (open)
                    open();
            });
        }
        _numbers[i] = box;
        numbers->addWidget(box);
    }
    numbers->addStretch(1);
    column->addLayout(numbers);
    sync();
}

void TraderProfileHeader::setInputs(TraderProfileHeaderInputs inputs)
{
    _inputs = std::move(inputs);
    sync();
}

QLabel* TraderProfileHeader::number(const QString& key) const
{
    for (int i = 0; i < 4; ++i) {
        if (key == QLatin1String(headNumberKeys[i]))
            return _numbers[i]->isHidden() ? nullptr : _values[i];
    }
    return nullptr;
}

void TraderProfileHeader::sync()
{
    QString name = models::textValue(_inputs.profile, "name", QString());
    if (name.isEmpty())
        name = models::textValue(_inputs.member, "name");
    _name->setText(name);
    const QString handle = models::textValue(_inputs.profile, "handle", QString());
    _handle->setText(handle.isEmpty() ? QString() : QStringLiteral("@") + handle);
    _handle->setVisible(!handle.isEmpty());
    const std::optional<double> created = models::number(_inputs.member, "created_at");
    const bool joined = created && *created > 0;
    _joined->setText(joined ? QStringLiteral("Joined ") + models::cambodiaFromMillis(*created).toString(QStringLiteral("MMM yyyy"))
                            : QString());
    _joined->setVisible(joined);
    const QString bio = models::textValue(_inputs.profile, "bio", QString());
    _bio->setText(bio);
    _bio->setVisible(!bio.isEmpty());
    _edit->setEnabled(bool(_inputs.onEdit));
    _public->setVisible(bool(_inputs.onPublic));

    const std::optional<int> values[4] = {_inputs.posts, _inputs.likes, _inputs.followers, _inputs.following};
    for (int i = 0; i < 4; ++i) {
        QString text = values[i] ? QString::number(*values[i]) : models::noText;
        if (i == 0 && values[i] && _inputs.morePosts)
            text += QLatin1Char('+');
        _values[i]->setText(text);
        // Followers and following show only once the trader read told them.
        _numbers[i]->setVisible(i < 2 || values[i].has_value());
    }
}

} // namespace velk::ui

#include "moc_trader_profile_head.cpp"
