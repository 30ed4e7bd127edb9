#pragma once

// The installer's own refusal: one sentence to show the member, unchanged.
// File operations fail with FileError instead, carrying the system's own
// description of what went wrong.

#include <QString>

#include <stdexcept>

namespace velk::installer {

class InstallFailure final : public std::runtime_error {
public:
    static InstallFailure invalid(const QString& sentence) { return InstallFailure(sentence); }

    // The sentence, exactly as given.
    QString description() const { return _sentence; }

private:
    explicit InstallFailure(const QString& sentence) : std::runtime_error(sentence.toStdString()), _sentence(sentence) {}
    QString _sentence;
};

class FileError final : public std::runtime_error {
public:
    explicit FileError(const QString& description)
        : std::runtime_error(description.toStdString()), _description(description)
    {
    }
    QString description() const { return _description; }

private:
    QString _description;
};

// The desktop program's bundle identifier, by which copies are found.
inline const QString productID = QStringLiteral("com.quenzarholm.velk.desktop");

inline const QString identitySentence =
    QStringLiteral("The application identity could not be verified. Download Quenzar Velk again.");
inline const QString signatureSentence = QStringLiteral(
    "Quenzar Velk's company signature could not be verified. The installed application has been kept.");

} // namespace velk::installer
