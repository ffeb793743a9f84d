"""A real SMTP server for the tests, on a free loopback port.

Prints "listening on PORT" once it accepts connections. Each message is stored as NNN.eml (the
bytes as received) beside NNN.json, the message as Python's e-mail parser reads it back, with
the envelope and what the session did (TLS, log-on). Every AUTH command adds a line to auth.log
in the folder: its mechanism, and "tls" or "plain" for the connection it came on.

  smtpserver.py --folder DIR [--user U --password P [--mechanism LOGIN|PLAIN]]
                [--tls CERT KEY [--implicit-tls]] [--refuse-starttls] [--drop-data]
                [--stall-data] [--refuse-rcpt ADDRESS]... [--refuse-rcpt-unnamed ADDRESS]...
                [--refuse-while FILE] [--reply STAGE CODE]... [--silent]

--refuse-starttls offers STARTTLS and answers it with 454 (no certificate needed).
--refuse-rcpt answers RCPT TO for ADDRESS with 550 naming it, --refuse-rcpt-unnamed with a 550
that does not name it; --refuse-while greets every connection with 554 and closes it for as
long as FILE exists. --reply answers a stage of every session with CODE (4xx or 5xx): greeting
(the connection is closed after it), auth, mail, rcpt, data (the DATA command) or message (the
end of the message's content). --silent accepts connections and never says a word.
"""

import argparse
import asyncio
import json
import os
import re
import ssl
import sys
from email import policy
from email.header import decode_header, make_header
from email.parser import BytesParser
from email.utils import getaddresses

from aiosmtpd.smtp import SMTP, AuthResult


def summary(server, envelope, session):
    message = BytesParser(policy=policy.default).parsebytes(envelope.original_content)
    raw = BytesParser(policy=policy.compat32).parsebytes(envelope.original_content)

    def boxes(header):
        # Display names decoded as RFC 2047 has it: the blank between two encoded words is no
        # part of the name (the default policy's address parser keeps one).
        unfolded = [re.sub(r"\r?\n(?=[ \t])", "", value) for value in raw.get_all(header, [])]
        return [{"name": str(make_header(decode_header(name))), "address": address}
                for name, address in getaddresses(unfolded)]

    def body(kind):
        part = message.get_body((kind,))
        return None if part is None else part.get_content()

    def structure(part):
        if not part.is_multipart():
            return part.get_content_type()
        return "%s(%s)" % (part.get_content_type(),
                           ",".join(structure(p) for p in part.iter_parts()))

    parts = []
    for part in message.walk():
        if part.is_multipart():
            continue
        content = part.get_content()
        parts.append({"type": part.get_content_type(),
                      "content_id": None if part["content-id"] is None
                      else str(part["content-id"]),
                      "disposition": part.get_content_disposition(),
                      "data": content.hex() if isinstance(content, bytes) else None})

    attachments = []
    for part in message.iter_attachments():
        content = part.get_content()
        attachments.append({"filename": part.get_filename(), "type": part.get_content_type(),
                            "data": content.hex() if isinstance(content, bytes) else None})
    return {
        "mail_from": envelope.mail_from,
        "rcpt_tos": envelope.rcpt_tos,
        "header_names": list(message.keys()),
        "subject": str(message["subject"] or ""),
        "from": boxes("from"),
        "to": boxes("to"),
        "cc": boxes("cc"),
        "reply_to": boxes("reply-to"),
        "date": str(message["date"] or ""),
        "message_id": str(message["message-id"] or ""),
        "html": body("html"),
        "plain": body("plain"),
        "attachments": attachments,
        # Every part but the multipart ones, in order, and the tree they form.
        "parts": parts,
        "structure": structure(message),
        "defects": [repr(d) for d in message.defects],
        # STARTTLS marks the session; implicit TLS shows on the transport.
        "tls": (session.ssl is not None
                or server.transport.get_extra_info("ssl_object") is not None),
        "authenticated": bool(session.authenticated),
    }


REPLY_TEXTS = {"4": "Temporary failure, try again later", "5": "Refused by policy"}


def reply_line(code):
    return "%s %s.0.0 %s" % (code, code[0], REPLY_TEXTS[code[0]])


class Handler:
    def __init__(self, folder, drop_data, refused, stall_data=False, replies=None,
                 refused_unnamed=()):
        self.replies = replies or {}
        self.folder = folder
        self.drop_data = drop_data
        self.stall_data = stall_data
        self.refused = refused
        self.refused_unnamed = refused_unnamed
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        if address in self.refused_unnamed:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if "message" in self.replies:
            return reply_line(self.replies["message"])
        if self.stall_data:
            # The message is taken in and never acknowledged.
            await asyncio.sleep(3600)
        if self.drop_data:
            # The connection ends before the message is acknowledged.
            server.transport.abort()
            return "421 closing"
        self.count += 1
        base = os.path.join(self.folder, "%03d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w", encoding="utf-8") as f:
            json.dump(summary(server, envelope, session), f)
        return "250 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--mechanism", choices=["LOGIN", "PLAIN"])
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--refuse-starttls", action="store_true")
    parser.add_argument("--drop-data", action="store_true")
    parser.add_argument("--stall-data", action="store_true")
    parser.add_argument("--refuse-rcpt", action="append", default=[])
    parser.add_argument("--refuse-rcpt-unnamed", action="append", default=[])
    parser.add_argument("--refuse-while")
    parser.add_argument("--reply", nargs=2, action="append", default=[], metavar=("STAGE", "CODE"))
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    stages = ("greeting", "auth", "mail", "rcpt", "data", "message")
    replies = {}
    for stage, code in args.reply:
        if stage not in stages or len(code) != 3 or code[0] not in "45" or not code.isdigit():
            parser.error("--reply takes a stage of %s and a 4xx or 5xx code" % ", ".join(stages))
        replies[stage] = code

    handler = Handler(args.folder, args.drop_data, set(args.refuse_rcpt), args.stall_data,
                      replies, set(args.refuse_rcpt_unnamed))
    context = None
    if args.tls or args.refuse_starttls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    if args.tls:
        context.load_cert_chain(args.tls[0], args.tls[1])

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        return AuthResult(success=ok, handled=False)

    # Implicit TLS wraps the whole connection; otherwise the server offers STARTTLS.
    implicit = context if args.implicit_tls else None
    options = {"tls_context": None if implicit else context, "auth_require_tls": False}
    if args.user is not None:
        options["authenticator"] = authenticator
        options["auth_required"] = True
        if args.mechanism:
            options["auth_exclude_mechanism"] = [m for m in ("LOGIN", "PLAIN")
                                                 if m != args.mechanism]

    class Server(SMTP):
        async def _handle_client(self):
            if args.silent:
                await asyncio.sleep(3600)
                return
            if "greeting" in replies:
                await self.push(reply_line(replies["greeting"]))
                self.transport.close()
                return
            if args.refuse_while and os.path.exists(args.refuse_while):
                await self.push("554 5.3.2 No SMTP service here")
                self.transport.close()
                return
            await super()._handle_client()

        async def replied(self, stage, arg, command):
            if stage in replies:
                await self.push(reply_line(replies[stage]))
                return
            await command(arg)

        async def smtp_AUTH(self, arg):
            secure = self._tls_protocol is not None or args.implicit_tls
            with open(os.path.join(args.folder, "auth.log"), "a", encoding="utf-8") as f:
                f.write("%s %s\n" % ((arg or "").split(" ")[0], "tls" if secure else "plain"))
            await self.replied("auth", arg, super().smtp_AUTH)

        async def smtp_STARTTLS(self, arg):
            if args.refuse_starttls:
                await self.push("454 4.7.0 TLS not available due to temporary reason")
                return
            await super().smtp_STARTTLS(arg)

        async def smtp_MAIL(self, arg):
            await self.replied("mail", arg, super().smtp_MAIL)

        async def smtp_RCPT(self, arg):
            await self.replied("rcpt", arg, super().smtp_RCPT)

        async def smtp_DATA(self, arg):
            await self.replied("data", arg, super().smtp_DATA)

    async def serve():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(lambda: Server(handler, **options), "127.0.0.1", 0,
                                          ssl=implicit)
        print("listening on %d" % server.sockets[0].getsockname()[1], flush=True)
        await server.serve_forever()

    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
