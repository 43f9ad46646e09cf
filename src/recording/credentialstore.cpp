/*
 * Keeps one token per témoin in the desktop's keyring, with a JSON file standing in while the
 * keyring cannot keep it. Reads, writes and removals become questions that pass through ask, which
 * sends them, queues them or lets them take their refused path. The first question moves the
 * keyring from Untried to Asking, and its answer settles Works or Refused for those waiting behind
 * it. Each finished job must call answered, or the queue would stay blocked. Holds by living
 * owners also stop the queue, and the end of the last one starts it again.
 */
#include "recording/credentialstore.h"

#include "base/atomicfile.h"
#include "base/paths.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <qt6keychain/keychain.h>

#include <memory>

namespace lisorel {

namespace {
// A keyring that answers, if only that it holds no such token.
bool keyringAnswered(const QKeychain::Job& job)
{
    // A missing entry counts as an answer: otherwise reading an unknown témoin would mark the
    // keyring as refused for the whole run.
    return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
}
} // namespace

void CredentialStore::holdQuestionsWhile(QObject& owner)
{
    // Holds are counted, not owners: an owner passed twice adds two, and its destruction takes
    // both away.
    ++m_holds;
    connect(&owner, &QObject::destroyed, this, [this] {
        if (--m_holds == 0)
            questionsReleased();
    });
}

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
    // A token the keyring could not keep is in the file: no question then.
    if (const auto token = fileToken(temoinID)) {
        answer(token);
        return;
    }
    // Shared by the two closures of the question, of which just one runs: the job's answer or the
    // refusal.
    auto shared = std::make_shared<ReadAnswer>(std::move(answer));
    ask({[this, temoinID, shared] {
             auto* job = new QKeychain::ReadPasswordJob(serviceName(), this);
             job->setAutoDelete(true);
             job->setKey(temoinID);
             connect(job, &QKeychain::Job::finished, this, [this, job, shared] {
                 // Noted before the caller's answer runs; the queue moves on only after it,
                 // through answered.
                 const bool works = keyringAnswered(*job);
                 (*shared)(job->error() == QKeychain::NoError ? std::optional<QString>(job->textData()) : std::nullopt);
                 answered(works);
             });
             job->start();
         },
         [shared] { (*shared)(std::nullopt); }});
}

// While the keyring is untried, being asked, refused or held back, the token goes to the file
// first, so the empty refusal below has nothing left to do. With a working keyring the file is
// touched only when the job ends: cleared on success, filled on failure.
void SecretCredentialStore::write(const QString& temoinID, const QString& token)
{
    // Until the keyring has it, the token is kept in the file.
    if (m_keyring != Keyring::Works || questionsHeld())
        setFileToken(temoinID, token);
    ask({[this, temoinID, token] {
             auto* job = new QKeychain::WritePasswordJob(serviceName(), this);
             job->setAutoDelete(true);
             job->setKey(temoinID);
             job->setTextData(token);
             connect(job, &QKeychain::Job::finished, this, [this, job, temoinID, token] {
                 // Kept in the file only while the Secret Service cannot keep it.
                 const bool kept = job->error() == QKeychain::NoError;
                 setFileToken(temoinID, kept ? std::nullopt : std::optional<QString>(token));
                 answered(keyringAnswered(*job));
             });
             job->start();
         },
         [] {}});
}

void SecretCredentialStore::remove(const QString& temoinID)
{
    // The file comes first, since read looks there before the keyring and would still find the
    // token.
    setFileToken(temoinID, std::nullopt);
    ask({[this, temoinID] {
             auto* job = new QKeychain::DeletePasswordJob(serviceName(), this);
             job->setAutoDelete(true);
             job->setKey(temoinID);
             connect(job, &QKeychain::Job::finished, this, [this, job] { answered(keyringAnswered(*job)); });
             job->start();
         },
         [] {}});
}

void SecretCredentialStore::ask(Question question)
{
    // Checked before the holds: a refused keyring opens no dialog, so the question is settled at
    // once even while questions are held.
    if (m_keyring == Keyring::Refused) {
        question.refused();
        return;
    }
    if (questionsHeld() || m_keyring == Keyring::Asking) {
        m_waiting.push_back(std::move(question));
        return;
    }
    // Only the first question is sent alone. With three reads at the start, one is asked and two
    // wait; once the keyring works, later questions may run side by side.
    if (m_keyring == Keyring::Untried)
        m_keyring = Keyring::Asking;
    question.ask();
}

void SecretCredentialStore::answered(bool keyringWorks)
{
    // Once it has refused (a dialog left with "Annuler", no keyring at all),
    // the keyring is not asked again in this run.
    if (!keyringWorks)
        m_keyring = Keyring::Refused;
    else if (m_keyring == Keyring::Asking)
        m_keyring = Keyring::Works;
    askWaiting();
}

void SecretCredentialStore::questionsReleased() { askWaiting(); }

void SecretCredentialStore::askWaiting()
{
    // The conditions are checked again each time because ask can change them: after a hold on an
    // untried keyring, the first question sets Asking and the rest stay queued. After a refusal
    // the loop empties the queue through the refused paths.
    while (!m_waiting.empty() && !questionsHeld() && m_keyring != Keyring::Asking) {
        // Taken out of the queue before it is asked, since its callback may call the store again
        // and change the queue.
        Question question = std::move(m_waiting.front());
        m_waiting.pop_front();
        ask(std::move(question));
    }
}

// A missing file, unreadable JSON or a root that is not an object gives an empty map; values that
// are not strings are passed over.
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
    // No empty file is left behind once the last token has gone.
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
    // Nothing is written when the file already says so: the same token is there, or a token to
    // erase is absent.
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
    // Answers inside the call, before read returns.
    const auto it = tokens.find(temoinID);
    answer(it == tokens.end() ? std::nullopt : std::optional<QString>(it->second));
}

} // namespace lisorel
