// A small machine for drive tests: a mount table, a sysfs tree and volume-label links below a
// test folder. Mounted are "/" (unlabelled), a labelled data disk, a removable USB stick, an
// memory card known to sysfs only by its name (its file system reports an anonymous device
// number, as btrfs does), an NFS share, an sshfs folder and a loop device; their mount points are plain
// folders of the test folder. Point the drive model at it with NrSetDriveSources(Sources()).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace nrtest {

class CDriveFixture {
public:
    explicit CDriveFixture(const std::filesystem::path& root)
        : data((root / "mnt" / "data").string()), stick((root / "media" / "STICK").string()),
          card((root / "media" / "CARD").string()), share((root / "net" / "share").string()),
          sshfs((root / "net" / "ssh").string()), loop((root / "snap" / "core").string()), m_root(root)
    {
        namespace fs = std::filesystem;
        for (const std::string& folder : {data, stick, card, share, sshfs, loop})
            fs::create_directories(folder);
        std::string table = "21 27 0:20 / /proc rw,relatime - proc proc rw\n";
        table += "27 1 254:1 / / rw,relatime - ext4 /dev/vda1 rw\n";
        table += "40 27 8:33 / " + data + " rw,relatime shared:1 - ext4 /dev/sdc1 rw\n";
        table += "41 27 8:17 / " + stick + " rw,nosuid - vfat /dev/sdb1 rw\n";
        table += "45 27 0:45 / " + card + " rw - btrfs /dev/mmcblk0p1 rw\n";
        table += "42 27 0:50 / " + share + " rw - nfs4 server:/export rw\n";
        table += "43 27 0:51 / " + sshfs + " rw - fuse.sshfs me@host:/home/me rw\n";
        table += "44 27 7:3 / " + loop + " ro - squashfs /dev/loop3 ro\n";
        Write("proc/mountinfo", table);
        // The disks with their partitions, and the device-number links sysfs keeps.
        Write("sys/devices/pci0/usb1/block/sdb/removable", "1\n");
        Write("sys/devices/pci0/usb1/block/sdb/sdb1/partition", "1\n");
        Write("sys/devices/pci0/ata2/block/sdc/removable", "0\n");
        Write("sys/devices/pci0/ata2/block/sdc/sdc1/partition", "1\n");
        Write("sys/devices/virtual/block/loop3/removable", "0\n");
        Write("sys/devices/platform/mmc0/block/mmcblk0/removable", "1\n");
        Write("sys/devices/platform/mmc0/block/mmcblk0/mmcblk0p1/partition", "1\n");
        fs::create_directories(root / "sys/class/block");
        fs::create_symlink("../../devices/platform/mmc0/block/mmcblk0/mmcblk0p1",
                           root / "sys/class/block/mmcblk0p1");
        fs::create_directories(root / "sys/dev/block");
        fs::create_symlink("../../devices/pci0/usb1/block/sdb/sdb1", root / "sys/dev/block/8:17");
        fs::create_symlink("../../devices/pci0/ata2/block/sdc/sdc1", root / "sys/dev/block/8:33");
        fs::create_symlink("../../devices/virtual/block/loop3", root / "sys/dev/block/7:3");
        fs::create_directories(root / "dev/disk/by-label");
        fs::create_symlink("../../sdc1", root / "dev/disk/by-label/My\\x20Data");
        fs::create_symlink("../../sdb1", root / "dev/disk/by-label/STICK");
    }

    std::string MountInfo() const { return (m_root / "proc/mountinfo").string(); }
    std::string SysRoot() const { return (m_root / "sys").string(); }
    std::string DiskByLabel() const { return (m_root / "dev/disk/by-label").string(); }

    const std::string data;  // ext4 on /dev/sdc1, label "My Data"
    const std::string stick; // vfat on /dev/sdb1 of a removable disk, label "STICK"
    const std::string card;  // btrfs on /dev/mmcblk0p1 of a removable card, no label
    const std::string share; // nfs4
    const std::string sshfs; // fuse.sshfs
    const std::string loop;  // squashfs on /dev/loop3

private:
    void Write(const std::string& relative, const std::string& text) const
    {
        std::filesystem::path path = m_root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    std::filesystem::path m_root;
};

} // namespace nrtest
