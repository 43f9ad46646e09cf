#include "recording/credentialstore.h"

#include "base/atomicfile.h"
#include "base/paths.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <qt6keychain/keychain.h>

namespace lisorel {

SecretCredentialStore::SecretCredentialStore(QString fallbackFile, QObject* parent)
    : CredentialStore(parent), m_fallbackFile(std::move(fallbackFile))
{
}

QString SecretCredentialStore::defaultFallbackFile()
{
    const QString folder = appSupportFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/jetons-temoins.json");
}

void SecretCredentialStore::read(const QString& temoinID, ReadAnswer answer)
{
    auto* job = new QKeychain::ReadPasswordJob(serviceName(), this);
    job->setAutoDelete(true);
    job->setKey(temoinID);
    connect(job, &QKeychain::Job::finished, this, [this, job, temoinID, answer = std::move(answer)] {
        if (job->error() == QKeychain::NoError)
            answer(job->textData());
        else
            answer(fileToken(temoinID));
    });
    job->start();
}

void SecretCredentialStore::write(const QString& temoinID, const QString& token)
{
    auto* job = new QKeychain::WritePasswordJob(serviceName(), this);
    job->setAutoDelete(true);
    job->setKey(temoinID);
    job->setTextData(token);
    connect(job, &QKeychain::Job::finished, this, [this, job, temoinID, token] {
        // Kept in the file only while the Secret Service cannot keep it.
        setFileToken(temoinID, job->error() == QKeychain::NoError ? std::nullopt : std::optional<QString>(token));
    });
    job->start();
}

void SecretCredentialStore::remove(const QString& temoinID)
{
    auto* job = new QKeychain::DeletePasswordJob(serviceName(), this);
    job->setAutoDelete(true);
    job->setKey(temoinID);
    job->start();
    setFileToken(temoinID, std::nullopt);
}

std::map<QString, QString> SecretCredentialStore::readFile() const
{
    std::map<QString, QString> tokens;
    QFile file(m_fallbackFile);
    if (m_fallbackFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return tokens;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            tokens[it.key()] = it.value().toString();
    }
    return tokens;
}

void SecretCredentialStore::writeFile(const std::map<QString, QString>& tokens) const
{
    if (tokens.empty()) {
        QFile::remove(m_fallbackFile);
        return;
    }
    QJsonObject object;
    for (const auto& [id, token] : tokens)
        object.insert(id, token);
    writeFileAtomically(m_fallbackFile, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<QString> SecretCredentialStore::fileToken(const QString& temoinID) const
{
    const auto tokens = readFile();
    const auto it = tokens.find(temoinID);
    if (it == tokens.end())
        return std::nullopt;
    return it->second;
}

void SecretCredentialStore::setFileToken(const QString& temoinID, const std::optional<QString>& token) const
{
    if (m_fallbackFile.isEmpty())
        return;
    auto tokens = readFile();
    const auto it = tokens.find(temoinID);
    if (token ? (it != tokens.end() && it->second == *token) : it == tokens.end())
        return;
    if (token)
        tokens[temoinID] = *token;
    else
        tokens.erase(temoinID);
    writeFile(tokens);
}

void MemoryCredentialStore::read(const QString& temoinID, ReadAnswer answer)
{
    const auto it = tokens.find(temoinID);
    answer(it == tokens.end() ? std::nullopt : std::optional<QString>(it->second));
}

} // namespace lisorel
