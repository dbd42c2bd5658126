#!/usr/bin/python3
"""A second gRPC stack that checks what the tool's call path sends.

It reads the schema from the descriptor set the build writes, not from any generated
code, answers the long-running-operations methods that the C++ test calls, and fails
a call with FAILED_PRECONDITION, saying what differed, when a request or its metadata
is not exactly what the test was meant to send.
"""
import argparse
import os
from concurrent import futures

import grpc
from google.protobuf import descriptor_pb2, descriptor_pool, message_factory, text_format


def load_schema(path):
    files = descriptor_pb2.FileDescriptorSet()
    with open(path, "rb") as f:
        files.ParseFromString(f.read())
    pool = descriptor_pool.DescriptorPool()
    for file in files.file:
        pool.Add(file)
    factory = message_factory.MessageFactory(pool)
    return lambda name: factory.GetPrototype(pool.FindMessageTypeByName(name))


def fixture(msg):
    """The fully populated TestResource the C++ side expects to read back."""
    r = msg("gateway.TestResource")()
    r.name = "accounts/a/testResources/t"
    r.f2 = -2.5
    r.f3 = 0.25
    r.f4 = -4
    r.f5 = -5000000000
    r.f6 = 4000000000
    r.f7 = 18000000000000000000
    r.f8 = -8
    r.f9 = -9000000000
    r.f10 = 4000000010
    r.f11 = 18000000000000000011
    r.f12 = -12
    r.f13 = -13000000000
    r.f14 = True
    r.f15 = "fünfzehn"
    r.f16.seconds = 1700000000
    r.f16.nanos = 16
    r.f18 = 2  # a number InnerEnum does not declare
    r.f19 = 1
    r.f20.foo = "twenty"
    r.f21.bar = "twenty-one"
    r.f22.year = 2024
    r.f22.month = 2
    r.f22.day = 29
    r.f23 = "23"
    r.f24 = "24"
    r.f25 = "25"
    r.f26 = "26"
    r.f27 = "27"
    r.f28.baz = "28"
    r.f29.qux = "29"
    r.f30.quux = "30"
    r.f31.grault.fred = "31"
    return r


def any_of(msg, m):
    a = msg("google.protobuf.Any")()
    a.type_url = "type.googleapis.com/" + m.DESCRIPTOR.full_name
    a.value = m.SerializeToString()
    return a


class Mismatch(Exception):
    pass


def expect_request(got, want):
    # Byte equality also catches fields the other side did not mean to send.
    if got.SerializeToString(deterministic=True) != want.SerializeToString(deterministic=True):
        raise Mismatch("request differs:\ngot  %s\nwant %s" % (
            text_format.MessageToString(got, as_one_line=True),
            text_format.MessageToString(want, as_one_line=True)))


def expect_metadata(md, key, value=None, prefix=None):
    if key not in md:
        raise Mismatch("no metadata %s in %s" % (key, sorted(md)))
    if value is not None and md[key] != value:
        raise Mismatch("metadata %s is %r, not %r" % (key, md[key], value))
    if prefix is not None and not md[key].startswith(prefix):
        raise Mismatch("metadata %s is %r, not %r..." % (key, md[key], prefix))


class Operations(grpc.GenericRpcHandler):
    def __init__(self, msg):
        self.msg = msg
        self.methods = {
            "ListOperations": ("google.longrunning.ListOperationsRequest", self.list_operations),
            "GetOperation": ("google.longrunning.GetOperationRequest", self.get_operation),
            "WaitOperation": ("google.longrunning.WaitOperationRequest", self.wait_operation),
        }

    def service(self, details):
        prefix = "/google.longrunning.Operations/"
        if not details.method.startswith(prefix):
            return None
        entry = self.methods.get(details.method[len(prefix):])
        if entry is None:
            return None
        request_type, fn = entry
        md = {k: v for k, v in details.invocation_metadata}

        def handle(request, context):
            try:
                return fn(request, md, context)
            except Mismatch as e:
                context.abort(grpc.StatusCode.FAILED_PRECONDITION, str(e))

        return grpc.unary_unary_rpc_method_handler(
            handle,
            request_deserializer=self.msg(request_type).FromString,
            response_serializer=lambda m: m.SerializeToString())

    def list_operations(self, request, md, context):
        want = self.msg("google.longrunning.ListOperationsRequest")()
        want.name = "operations"
        want.filter = "done = false"
        want.page_size = -3
        want.page_token = "t\u00e9"
        expect_request(request, want)
        expect_metadata(md, "x-api-key", value="py-key")
        expect_metadata(md, "user-agent", prefix="tessctl/pycheck ")
        reply = self.msg("google.longrunning.ListOperationsResponse")()
        done = reply.operations.add()
        done.name = "operations/a"
        done.done = True
        done.response.CopyFrom(any_of(self.msg, fixture(self.msg)))
        failed = reply.operations.add()
        failed.name = "operations/b"
        failed.done = True
        failed.error.code = 5
        failed.error.message = "gone"
        reply.next_page_token = "n2"
        return reply

    def get_operation(self, request, md, context):
        context.abort(grpc.StatusCode.NOT_FOUND, "operation %s not found" % request.name)

    def wait_operation(self, request, md, context):
        want = self.msg("google.longrunning.WaitOperationRequest")()
        want.name = "operations/w"
        want.timeout.seconds = 5
        want.timeout.nanos = 500
        expect_request(request, want)
        reply = self.msg("google.longrunning.Operation")()
        reply.name = request.name
        return reply


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--descriptor-set", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    msg = load_schema(args.descriptor_set)
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=4))
    server.add_generic_rpc_handlers((Operations(msg),))
    port = server.add_insecure_port("127.0.0.1:0")
    server.start()
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, args.port_file)
    server.wait_for_termination()


if __name__ == "__main__":
    main()
