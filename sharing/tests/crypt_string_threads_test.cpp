// The credential cipher keeps no state outside its object: ciphers on several threads at once
// give exactly what one cipher gives alone.
#include <stdint.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sharing/cipher_key.h"
#include "sharing/crypt_string.h"

// Enciphers 40 texts with one cipher on the main thread, then has four threads repeat the work in
// both directions, each with a CCryptString of its own. The threads only read texts, expected and
// key. Each counts failures in its own element of mismatches, which the main thread reads after
// the joins, so no lock is needed.
TEST(CryptStringThreads, CiphersOnSeveralThreadsDoNotDisturbEachOther)
{
    uint8_t key[16];
    ASSERT_TRUE(ParseCipherKey(WEBSHARE_DEFAULT_CIPHER_KEY, key));
    std::vector<std::wstring> texts, expected;
    {
        CCryptString alone(key);
        for (int i = 0; i < 40; ++i) {
            // i % 9 appends zero to eight emoji, so the texts vary in length and many carry
            // surrogate pairs.
            texts.push_back(L"credential-" + std::to_wstring(i * 7919) + std::wstring(i % 9, L'\U0001F600'));
            expected.push_back(alone.Encrypt(texts.back().c_str()));
        }
    }
    const int threadCount = 4;
    std::vector<int> mismatches(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            CCryptString cipher(key);
            for (int round = 0; round < 5; ++round) {
                for (size_t i = 0; i < texts.size(); ++i) {
                    // The threads start at texts 0, 11, 22 and 33, so they work on different texts
                    // side by side.
                    size_t at = (i + t * 11) % texts.size();
                    const wchar_t* enciphered = cipher.Encrypt(texts[at].c_str());
                    if (!enciphered || expected[at] != enciphered) {
                        ++mismatches[t];
                        continue;
                    }
                    const wchar_t* back = cipher.Decrypt(expected[at].c_str());
                    if (!back || texts[at] != back)
                        ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
