/*
 * Fetches the channel pointer and the manifest it leads to from a set of mirrors, and accepts only
 * what passes its checks. GetPointer and GetManifest each give GetValidated a callback that checks
 * a complete body and stores the result in a local of the caller. The callback runs inside the
 * attempt, so its exceptions decide, like those of the transfer, whether another mirror is tried.
 * The pointer is proved by its signature, the manifest by the hash in the GameRef.
 */
#include "core/update/ChannelClient.h"

#include "core/Errors.h"
#include "core/Invariant.h"
#include "core/Log.h"
#include "core/PathUtil.h"
#include "core/Saturating.h"
#include "core/Time.h"
#include "core/io/Sha256Hasher.h"
#include "core/net/ObjectRef.h"
#include "core/net/ServerUnreachableException.h"
#include "core/protocol/ChannelEnvelope.h"
#include "core/protocol/ProtocolJson.h"
#include "core/protocol/Signing.h"
#include "core/update/UpdateException.h"

namespace orv::launcher::core::update {

namespace {

std::string HostOf(const std::string& url) {
  auto start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  auto end = url.find_first_of(":/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Reads a channel document; a JSON error or the literal null is the refusal `reason`.
template <typename T>
T ReadOrRefuse(std::string_view text, const char* reason) {
  std::optional<T> record;
  try {
    record = protocol::ProtocolJson::Read<T>(text);
  } catch (const JsonException&) {
    std::throw_with_nested(ChannelClient::BadAnswerException(reason));
  }
  // The literal null parses without an error, so a JsonException is made up here to give both
  // refusals the same kind of inner cause.
  if (!record) ThrowWithInner(ChannelClient::BadAnswerException(reason), std::make_exception_ptr(JsonException("empty")));
  return std::move(*record);
}

}  // namespace

ChannelClient::ChannelClient(std::shared_ptr<net::HttpClient> http, LauncherConfig config, net::MirrorSet& mirrors,
                             std::chrono::milliseconds attemptLimit, std::chrono::milliseconds passPause)
    : m_http(std::move(http)),
      m_config(std::move(config)),
      m_mirrors(mirrors),
      m_attemptLimit(attemptLimit),
      m_passPause(passPause) {}

void ChannelClient::GetValidated(const std::string& path, const std::function<void(const std::string&)>& validate,
                                 std::int64_t maxBytes, const CancellationToken& cancel) {
  const auto& urls = m_mirrors.Urls();
  const std::size_t n = urls.size();
  const std::size_t start = static_cast<std::size_t>(m_mirrors.Preferred());
  std::exception_ptr lastFailure;
  // Two passes over the mirrors, beginning with the preferred one: with three mirrors and a
  // preferred index of 1 the order is 1, 2, 0, 1, 2, 0.
  for (std::size_t i = 0; i < 2 * n; ++i) {
    const std::string& mirror = urls[(start + i) % n];
    const std::string url = mirror + path;
    CancellationSource attempt(cancel);
    attempt.CancelAfter(m_attemptLimit);
    try {
      std::string body;
      net::HttpRequest request;
      request.Url = url;
      request.Headers = {{"Cache-Control", "no-cache"}};
      m_http->Send(
          request,
          [&](const net::HttpResponseHead& head) {
            net::HttpClient::EnsureSuccess(head);
            // Refuses a large answer before its body is read. The header may be absent, so the
            // received bytes are counted as well; a body of exactly maxBytes passes.
            if (head.ContentLength && *head.ContentLength > maxBytes) throw BadAnswerException("unexpectedly large");
            return true;
          },
          [&](const char* data, std::size_t size) {
            body.append(data, size);
            if (static_cast<std::int64_t>(body.size()) > maxBytes) throw BadAnswerException("unexpectedly large");
          },
          attempt.Token());
      // A mirror is reported as working only once its answer has been validated, so a quick but
      // wrong answer does not count in its favour.
      validate(body);
      m_mirrors.Worked(mirror);
      return;
    } catch (const OperationCanceledException&) {
      // Both the caller's cancellation and the attempt's time limit end up here. Only the caller's
      // ends the whole search; a timeout is recorded as a failure, with a limit of 1500 ms shown
      // as 1s.
      if (cancel.IsCancellationRequested()) throw;
      lastFailure = std::make_exception_ptr(
          HttpException(0, "no complete answer within " + Invariant::Format(m_attemptLimit.count() / 1000) + "s"));
      Log::Warn("GET " + path + " via " + HostOf(url) + ": " + ExceptionMessage(lastFailure));
    } catch (const UpdateException&) {
      // Must stand before the std::exception handler, which would otherwise turn this final error
      // into a try at the next mirror.
      throw;
    } catch (const std::exception& e) {
      lastFailure = std::current_exception();
      Log::Warn("GET " + path + " via " + HostOf(url) + ": " + e.what());
    }
    if ((i + 1) % n == 0) cancel.Sleep(m_passPause);
  }
  ThrowWithInner(net::ServerUnreachableException(), lastFailure);
}

protocol::ChannelPointer ChannelClient::GetPointer(std::int64_t minSeq, const CancellationToken& cancel) {
  // The time in the query changes the URL from one second to the next, so a cache keyed by URL
  // does not answer with an older pointer.
  const std::string path =
      "channels/" + m_config.Channel + ".json" + "?t=" + Invariant::Format(Time::UnixSecondsNow());
  protocol::ChannelPointer pointer;
  GetValidated(
      path,
      [&](const std::string& body) {
        auto envelope = ReadOrRefuse<protocol::ChannelEnvelope>(body, "unreadable pointer");
        const std::string data = envelope.Pointer.value_or("");
        // The signature covers the pointer exactly as the string held in the envelope, so it is
        // checked on that string before it is parsed and before any of its fields is used.
        if (!protocol::Signing::Verify(data, envelope.Sig.value_or(""), m_config.PublicKeyPem))
          throw BadAnswerException("pointer signature check failed");
        auto signedPointer = ReadOrRefuse<protocol::ChannelPointer>(data, "unreadable signed pointer");
        // An equal number passes: with minSeq 12, a pointer with seq 12 is accepted and one with
        // 11 is refused.
        if (signedPointer.Seq < minSeq)
          throw BadAnswerException("older release served (seq " + Invariant::Format(signedPointer.Seq) + " < " +
                                   Invariant::Format(minSeq) + "); refusing to downgrade");
        if (signedPointer.Channel != m_config.Channel)
          throw BadAnswerException("pointer is for channel '" + signedPointer.Channel.value_or("") + "'");
        pointer = std::move(signedPointer);
      },
      PointerCap, cancel);
  // Checked after the search, so a correctly signed pointer of another schema does not send the
  // client round the remaining mirrors.
  if (pointer.Schema != 1)
    throw UpdateException("This launcher is too old for the update server. Please reinstall it from the website.");
  return pointer;
}

std::pair<protocol::Manifest, std::string> ChannelClient::GetManifest(const protocol::GameRef& game,
                                                                      const CancellationToken& cancel) {
  const std::string path = game.Manifest.value_or("");
  // Leaves one byte above the stated size: 5000 allows 5001. The sum saturates instead of
  // overflowing, and the hash check still decides whether the content is right.
  const std::int64_t maxBytes = game.Size >= 1 ? Saturating::Add(game.Size, 1) : 2;
  std::pair<protocol::Manifest, std::string> result;
  GetValidated(
      path,
      [&](const std::string& body) {
        io::Sha256Hasher hasher;
        hasher.Append(body.data(), body.size());
        std::string hash = hasher.FinishHex();
        if (!game.Sha256 || !PathUtil::EqualsIgnoreCase(hash, *game.Sha256))
          throw BadAnswerException("manifest failed its hash check");
        auto manifest = ReadOrRefuse<protocol::Manifest>(body, "unreadable manifest");
        // The body has already matched the hash, so another mirror could only pass with the same
        // bytes. UpdateException therefore ends the search.
        if (manifest.Version != game.Version) throw UpdateException("Manifest version does not match the pointer.");
        if (!manifest.Files) throw BadAnswerException("manifest lists no files");
        for (auto& file : *manifest.Files) {
          // Applier groups and compares hashes by exact text, so two spellings of one hash would
          // count as different objects there.
          if (file.Sha256) *file.Sha256 = PathUtil::ToLowerAscii(*file.Sha256);
          if (!file.Sha256 || !net::ObjectRef::IsSha256(*file.Sha256))
            throw UpdateException("Bad hash in manifest for " + file.Path.value_or("") + ".");
        }
        // The hash returned is that of the body as received, not of the manifest with its file
        // hashes put in lower case.
        result = {std::move(manifest), std::move(hash)};
      },
      maxBytes, cancel);
  return result;
}

}  // namespace orv::launcher::core::update
