// Helpers of the window tests: environment variables for one test and a stand-in for the
// desktop's mail program.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace uitest {

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* AName, const QByteArray& AValue)
        : FName(AName), FHad(qEnvironmentVariableIsSet(AName)), FOld(qgetenv(AName)) {
        qputenv(AName, AValue);
    }
    ~ScopedEnv() {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

// An "xdg-email" first on the search path that writes its arguments, each ended by a zero
// byte, into a file and exits.
class FakeMailProgram {
  public:
    FakeMailProgram() {
        const QString script = FDir.filePath("xdg-email");
        QFile file(script);
        if (file.open(QIODevice::WriteOnly)) {
            const QByteArray out = FDir.filePath("arguments").toUtf8();
            file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out +
                       ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        FPath.emplace("PATH", FDir.path().toUtf8() + ":" + qgetenv("PATH"));
    }

    // The arguments the program was started with; nothing when it did not run within a few
    // seconds (it runs detached, so the test has to wait for it).
    std::optional<QStringList> Arguments() const {
        const QString out = FDir.filePath("arguments");
        if (!QTest::qWaitFor([&out] { return QFile::exists(out); }, 5000)) return std::nullopt;
        QFile file(out);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        QStringList arguments;
        for (const QByteArray& part : file.readAll().split('\0'))
            arguments << QString::fromUtf8(part);
        arguments.removeLast(); // after the last terminator
        return arguments;
    }

  private:
    QTemporaryDir FDir;
    std::optional<ScopedEnv> FPath;
};

// A search path on which no mail program can be found.
class NoMailProgram {
  public:
    NoMailProgram() : FPath("PATH", FDir.path().toUtf8()) {}

  private:
    QTemporaryDir FDir;
    ScopedEnv FPath;
};

} // namespace uitest
