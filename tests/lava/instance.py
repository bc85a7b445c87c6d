# instance.py - readies the stage's LAVA instance whatever an earlier run
# left behind, in one Django process (run by `lava-server manage shell`):
# the qemu device type, the worker, boards PREFIX01..PREFIXnn with their
# dictionaries (written before the device exists, so that the scheduler
# never sees one without), the stage's boards beyond nn put in maintenance,
# the submitting user (any signed-in user may submit to unrestricted
# devices) with a token, and every unfinished job of that user
# ended, so that nothing of an interrupted run is scheduled again.
# Settings in the environment: QZ_LAVA_WORKER, QZ_LAVA_BOARDS,
# QZ_LAVA_PREFIX, QZ_LAVA_USER, QZ_LAVA_SECRETS (a folder: worker-token,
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
    for job in TestJob.objects.select_for_update().filter(submitter=user).exclude(
            state=TestJob.STATE_FINISHED):
        job.go_state_finished(TestJob.HEALTH_INCOMPLETE)
        job.failure_comment = "ended by the next run of the stage"
        job.save()
    token = AuthToken.objects.filter(user=user, description="qzenTest stage").first()
    if token is None:
        token = AuthToken.objects.create(user=user, description="qzenTest stage")
    write_secret("user-token", token.secret)

    device_type, _ = DeviceType.objects.get_or_create(name="qemu")
    device_type.disable_health_check = True
    device_type.save()
    worker, _ = Worker.objects.get_or_create(hostname=worker_name)
    worker.health = Worker.HEALTH_ACTIVE
    worker.save()
    write_secret("worker-token", worker.token)

    ours = re.compile("^%s[0-9]+$" % re.escape(prefix))
    names = ["%s%02d" % (prefix, n) for n in range(1, boards + 1)]
    for name in names:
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
    for device in Device.objects.filter(hostname__regex=ours.pattern).exclude(hostname__in=names):
        device.health = Device.HEALTH_MAINTENANCE
        device.state = Device.STATE_IDLE
        device.save()
print("instance: worker %s, boards %s" % (worker_name, " ".join(names)))
