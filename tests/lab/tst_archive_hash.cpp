// The hash that recognises a file already in the archive: whichever library computes it, it must be the
// SHA-256 that entries stored so far carry, including at the padding edges of a 64-byte block.
#include "lab/archive_record.h"

#include <QCryptographicHash>
#include <QtTest>

class TestArchiveHash : public QObject {
    Q_OBJECT
private slots:
    void sameAsQtsSha256_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Every byte value, high bits too, repeated to the length.
        auto pattern = [](qsizetype n) {
            QByteArray b(n, Qt::Uninitialized);
            for (qsizetype i = 0; i < n; ++i)
                b[i] = char((i * 31 + 7) & 0xFF);
            return b;
        };
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("1 byte") << QByteArray(1, '\xE8');
        QTest::newRow("55 bytes: the length still fits the block") << pattern(55);
        QTest::newRow("56 bytes: the length needs a second block") << pattern(56);
        QTest::newRow("64 bytes: one whole block") << pattern(64);
        QTest::newRow("1 MB") << pattern(1 << 20);
        QTest::newRow("a GBK file with CR LF") << QByteArray("\xCA\xD4\xD1\xE9\xC8\xD5\xC6\xDA\r\n2026-12-15\r\n");
    }
    void sameAsQtsSha256()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(sha256Hex(bytes), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    // A published value, so the two libraries cannot agree on a wrong one.
    void knownValue()
    {
        QCOMPARE(sha256Hex("abc"), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }
};

QTEST_GUILESS_MAIN(TestArchiveHash)
#include "tst_archive_hash.moc"
