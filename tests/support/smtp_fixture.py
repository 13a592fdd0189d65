#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 for the e-mail tests (Debian's python3-aiosmtpd).

Writes "PORT <n>" once it listens, then one line "MESSAGE <json>" per message it accepts, on
standard output. Ends when standard input closes, so it never outlives the test that started it.

Modes: plain (no TLS), starttls (STARTTLS offered and required before MAIL), tls (TLS from the
start), silent (accepts connections and never answers). With --user, AUTH is required and only
that user name with the password in the environment variable SMTP_FIXTURE_PASSWORD is accepted
(AUTH is offered only over TLS). Recipients whose address starts with "refuse" get 550.
"""

import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def emit(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("refuse"):
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        defects = [repr(d) for d in msg.defects]
        headers = []
        for name, value in msg.items():
            headers.append([name, str(value)])
            defects += [repr(d) for d in getattr(value, "defects", ())]
        try:
            body = msg.get_content()
        except Exception as e:  # a body the parser can't decode is the test's failure to see
            body = None
            defects.append(repr(e))
        transport = server.transport
        emit("MESSAGE " + json.dumps({
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": transport is not None and transport.get_extra_info("ssl_object") is not None,
            "auth_user": session.auth_data if isinstance(session.auth_data, str) else None,
            "subject": str(msg["subject"]) if msg["subject"] is not None else None,
            "from": str(msg["from"]) if msg["from"] is not None else None,
            "to": str(msg["to"]) if msg["to"] is not None else None,
            "body": body,
            "headers": headers,
            "defects": defects,
            "raw": base64.b64encode(raw).decode("ascii"),
        }))
        return "250 Message accepted"


def make_authenticator(user, password):
    def authenticator(server, session, envelope, mechanism, auth_data):
        if (isinstance(auth_data, LoginPassword)
                and auth_data.login == user.encode() and auth_data.password == password.encode()):
            return AuthResult(success=True, auth_data=user)
        # handled=False: the server itself sends the 535 reply.
        return AuthResult(success=False, handled=False)
    return authenticator


class Silent(asyncio.Protocol):
    def connection_made(self, transport):
        self.transport = transport


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["plain", "starttls", "tls", "silent"], default="plain")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    args = parser.parse_args()

    loop = asyncio.get_running_loop()
    context = None
    if args.mode in ("starttls", "tls"):
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def factory():
        if args.mode == "silent":
            return Silent()
        options = dict(hostname="localhost", loop=loop)
        if args.mode == "starttls":
            options.update(tls_context=context, require_starttls=True)
        if args.user:
            options.update(authenticator=make_authenticator(args.user, os.environ.get("SMTP_FIXTURE_PASSWORD", "")),
                           auth_required=True)
            # aiosmtpd counts only STARTTLS as TLS; with TLS from the start the whole session is.
            if args.mode == "tls":
                options.update(auth_require_tls=False)
        return SMTP(Handler(), **options)

    server = await loop.create_server(factory, "127.0.0.1", args.port,
                                      ssl=context if args.mode == "tls" else None)
    emit("PORT %d" % server.sockets[0].getsockname()[1])

    done = loop.create_future()

    def read_input():
        if not os.read(sys.stdin.fileno(), 4096) and not done.done():
            done.set_result(None)

    loop.add_reader(sys.stdin.fileno(), read_input)
    await done
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
