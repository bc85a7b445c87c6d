# instance.py - readies the farm's LAVA instance whatever an earlier run
# left behind, in one Django process (run by `lava-server manage shell`):
# the qemu device type, the workers WORKER-1..WORKER-w, boards
# PREFIX01..PREFIXnn dealt to them in turn, with their dictionaries
# (written before the device exists, so that the scheduler never sees one
# without), the farm's boards beyond nn put in maintenance on no worker,
# the submitting user (any signed-in user may submit to unrestricted
# devices) with a token, and the unfinished jobs of the ledger (those the farm's tools
# submitted) ended, so that nothing of an interrupted run is scheduled
# again; nobody else's job is touched.
# Settings in the environment: QZ_LAVA_WORKER, QZ_LAVA_WORKERS,
# QZ_LAVA_BOARDS, QZ_LAVA_PREFIX, QZ_LAVA_USER, QZ_LAVA_LEDGER (a file of
# job ids, emptied here), QZ_LAVA_SECRETS (a folder: worker-token-N,
# user-token are written there, mode 0600).
import os
import pwd
import re

from django.contrib.auth.models import User
from django.db import transaction
from linaro_django_xmlrpc.models import AuthToken
from lava_scheduler_app.models import Device, DeviceType, TestJob, Worker

DICTIONARIES = "/etc/lava-server/dispatcher-config/devices"
worker_name = os.environ["QZ_LAVA_WORKER"]
workers = int(os.environ.get("QZ_LAVA_WORKERS", "1"))
ledger = os.environ["QZ_LAVA_LEDGER"]
boards = int(os.environ["QZ_LAVA_BOARDS"])
prefix = os.environ["QZ_LAVA_PREFIX"]
user_name = os.environ["QZ_LAVA_USER"]
secrets = os.environ["QZ_LAVA_SECRETS"]
lava_user = pwd.getpwnam("lavaserver")


def write_secret(name, text):
    path = os.path.join(secrets, name)
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w") as secret:
        secret.write(text + "\n")


with transaction.atomic():
    user, _ = User.objects.get_or_create(username=user_name)
    user.set_unusable_password()
    user.save()
    with open(ledger, encoding="utf-8") as listing:
        submitted = [int(line) for line in listing if line.strip().isdigit()]
    ended = []
    for job in TestJob.objects.select_for_update().filter(id__in=submitted).exclude(
            state=TestJob.STATE_FINISHED):
        job.go_state_finished(TestJob.HEALTH_INCOMPLETE)
        job.failure_comment = "ended by the next start of the farm"
        job.save()
        ended.append(str(job.id))
    if ended:
        print("instance: ended the unfinished jobs %s of an earlier run" % " ".join(ended))
    open(ledger, "w").close()
    token = AuthToken.objects.filter(user=user, description="qzenTest stage").first()
    if token is None:
        token = AuthToken.objects.create(user=user, description="qzenTest stage")
    write_secret("user-token", token.secret)

    device_type, _ = DeviceType.objects.get_or_create(name="qemu")
    device_type.disable_health_check = True
    device_type.save()
    hosts = []
    for n in range(1, workers + 1):
        worker, _ = Worker.objects.get_or_create(hostname="%s-%d" % (worker_name, n))
        worker.health = Worker.HEALTH_ACTIVE
        worker.save()
        write_secret("worker-token-%d" % n, worker.token)
        hosts.append(worker)

    ours = re.compile("^%s[0-9]+$" % re.escape(prefix))
    names = ["%s%02d" % (prefix, n) for n in range(1, boards + 1)]
    for index, name in enumerate(names):
        worker = hosts[index % workers]
        path = os.path.join(DICTIONARIES, name + ".jinja2")
        with open(path, "w", encoding="utf-8") as dictionary:
            dictionary.write("{% extends 'qemu.jinja2' %}\n")
        os.chown(path, lava_user.pw_uid, lava_user.pw_gid)
        device, _ = Device.objects.get_or_create(
            hostname=name, defaults={"device_type": device_type, "worker_host": worker})
        device.device_type = device_type
        device.worker_host = worker
        device.state = Device.STATE_IDLE
        device.health = Device.HEALTH_GOOD
        device.save()
    # The boards beyond nn: in maintenance and on no worker, so that a job
    # ending late (which sets its board's health to Unknown after an
    # infrastructure error) cannot make one schedulable again.
    for device in Device.objects.filter(hostname__regex=ours.pattern).exclude(hostname__in=names):
        device.health = Device.HEALTH_MAINTENANCE
        device.state = Device.STATE_IDLE
        device.worker_host = None
        device.save()
print("instance: %s" % "; ".join("%s: %s" % (host.hostname, " ".join(names[i::workers]))
                                  for i, host in enumerate(hosts)))
